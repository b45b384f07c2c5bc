/*
 * Makes a plain Return or keypad Enter click a button, by an event filter that the button itself
 * owns.
 */
#include "app/enter_presses_button.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>

namespace {

class EnterPressesButton final : public QObject {
public:
    explicit EnterPressesButton(QAbstractButton& button) : QObject(&button), button_(button)
    {
        button.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &button_ || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Ctrl+Enter and the like stay free for whatever else may want them.
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
            return false;
        button_.click();
        // True ends the event here, so the button's own key handling never sees a press that
        // already clicked it.
        return true;
    }

private:
    QAbstractButton& button_;
};

}  // namespace

void press_on_enter(QAbstractButton& button)
{
    // The button is the filter's parent and deletes it.
    new EnterPressesButton(button);
}
