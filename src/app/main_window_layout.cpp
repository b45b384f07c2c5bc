/*
 * Builds the main window's contents as one column and returns pointers to the controls that the
 * program works with later. A small stack helper adds each control with its own free space, so the
 * order of the calls is the order on screen. The list is the one control added as filling, so it
 * takes the height left over when the window grows. Qt's parent links own the widgets made here;
 * the returned struct only points to them and is valid no longer than they are.
 */
#include "app/main_window_layout.h"

#include "app/eliding_label.h"
#include "app/enter_presses_button.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Free space outside a control, in pixels.
struct Padding {
    int horizontal = 0;
    int above = 0;
    int below = 0;
};

// Stacks controls top to bottom. The free space of neighbouring controls adds up, and a
// control either keeps its size and stays centred or fills the width and all extra height.
class VerticalStack {
public:
    explicit VerticalStack(QWidget* parent) : layout_(new QVBoxLayout(parent))
    {
        // Qt's default margins and spacing would come on top of the padding given for each
        // control.
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(0);
    }

    void add_centred(QWidget* control, Padding padding)
    {
        // The spacings are separate layout items, so neighbours add up: 15 below the heading and
        // 10 above the list make 25 pixels.
        layout_->addSpacing(padding.above);
        layout_->addWidget(control, 0, Qt::AlignHCenter);
        layout_->addSpacing(padding.below);
    }

    void add_filling(QWidget* control, Padding padding)
    {
        layout_->addSpacing(padding.above);
        // The row has no parent yet; addLayout below hands it to the column.
        auto* row = new QHBoxLayout;
        row->setContentsMargins(padding.horizontal, 0, padding.horizontal, 0);
        row->addWidget(control);
        // Stretch 1 against the centred controls' 0 sends the spare height here.
        layout_->addLayout(row, 1);
        layout_->addSpacing(padding.below);
    }

private:
    QVBoxLayout* layout_;
};

}  // namespace

MainWindowControls build_main_window_controls(QMainWindow& window)
{
    auto* central = new QWidget(&window);
    window.setCentralWidget(central);
    VerticalStack stack(central);
    MainWindowControls controls{};

    controls.heading = new QLabel(QStringLiteral("Tolvarn Ostrevane Installer"), central);
    controls.heading->setFont(QFont(QStringLiteral("Arial"), 16, QFont::Bold));
    stack.add_centred(controls.heading, {.above = 15, .below = 15});

    controls.archive_list = new QListWidget(central);
    // A click toggles the clicked item and leaves the others selected.
    controls.archive_list->setSelectionMode(QAbstractItemView::MultiSelection);
    controls.archive_list->setFont(QFont(QStringLiteral("Arial"), 11, QFont::Normal));
    controls.archive_list->setAccessibleName(QStringLiteral("Library archives"));
    stack.add_filling(controls.archive_list, {.horizontal = 20, .above = 10, .below = 10});

    auto* button_row = new QWidget(central);
    auto* grid = new QGridLayout(button_row);
    constexpr int button_padding = 10;
    grid->setContentsMargins(button_padding, 0, button_padding, 0);
    // 20 pixels between the buttons, as if each had 10 of its own on both sides; the margins above
    // give the outer 10.
    grid->setHorizontalSpacing(2 * button_padding);
    controls.update_button = new QPushButton(QStringLiteral("Update List"), button_row);
    controls.install_button = new QPushButton(QStringLiteral("Install Library Archives"), button_row);
    press_on_enter(*controls.update_button);
    press_on_enter(*controls.install_button);
    grid->addWidget(controls.update_button, 0, 0);
    grid->addWidget(controls.install_button, 0, 1);
    stack.add_centred(button_row, {.above = 10, .below = 10});

    controls.status_line = new ElidingLabel(QStringLiteral("Select folder..."), central);
    controls.status_line->setAccessibleDescription(QStringLiteral("Status"));
    stack.add_centred(controls.status_line, {.above = 10, .below = 10});

    controls.progress_bar = new QProgressBar(central);
    controls.progress_bar->setOrientation(Qt::Horizontal);
    controls.progress_bar->setFixedWidth(500);
    // Holds until a run sets a range of its own from its file count.
    controls.progress_bar->setRange(0, 100);
    controls.progress_bar->setValue(0);
    controls.progress_bar->setTextVisible(false);
    controls.progress_bar->setAccessibleName(QStringLiteral("Installation progress"));
    stack.add_centred(controls.progress_bar, {.above = 10, .below = 10});

    return controls;
}
