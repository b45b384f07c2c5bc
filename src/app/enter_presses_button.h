#pragma once

class QAbstractButton;

// Return and the keypad's Enter press the button while it has the focus, as Space does.
// Outside a dialog Qt's push buttons take Enter only as default buttons, and a default
// button is drawn differently; this changes nothing of how the button looks.
void press_on_enter(QAbstractButton& button);
