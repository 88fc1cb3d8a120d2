#pragma once
// Shared by the page tests: the real main window with the program's pages, started on a machine
// description of examples/machines (changed where a test needs another fact), in a current
// folder of its own with the Images folder, and a record of the messages the window received.

#include <QObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "controls/WindowMessage.h"
#include "platform/machine/MachineDescription.h"
#include "ui/DialogTemplate.h"
#include "ui/window/WindowTestSupport.h"

class CBWRPXEConfiguratorDlg;
class CPXETroubleshootDlg;
class CTroubleshootSummary;
class CJpegFrame;

namespace pagetest {

// examples/machines/<file>, with `edit` applied to its JSON first.
std::shared_ptr<const machine::MachineDescription>
exampleMachine(const char* file, const std::function<void(nlohmann::json&)>& edit = {});

// The messages a window received, in order.
class MessageLog : public QObject {
public:
    struct Entry {
        winmsg::UINT message;
        winmsg::WPARAM wParam;
    };
    std::vector<Entry> entries;
    int count(winmsg::UINT message) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The tool's window, shown, on a machine.
class Tool {
public:
    explicit Tool(std::shared_ptr<const machine::MachineDescription> machine);
    ~Tool();

    CBWRPXEConfiguratorDlg& window() { return *window_; }
    CPXETroubleshootDlg& page();
    // The summary page once it has been created, else null.
    CTroubleshootSummary* summary();

    // The status bar's text when it is shown, else an empty text.
    QString statusText();
    CJpegFrame& statusBar();
    QString officeText();

    MessageLog messages;

private:
    windowtest::Workspace workspace{true};
    machine::MachineOverride machine;
    std::unique_ptr<CBWRPXEConfiguratorDlg> window_;
};

// A control of a page or window by its id.
template <class T> T* control(QWidget* parent, int id) {
    return ui::findControl<T>(parent, id);
}

} // namespace pagetest
