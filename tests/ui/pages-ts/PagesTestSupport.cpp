/*
 * Sets up what the page tests run in. A machine description is read as JSON, edited if the test
 * asks, parsed, and handed to a Tool, which enters its own workspace and opens the main window on
 * it. The message log is installed between creating and showing the window, so counts cover what
 * arrives from then on. Pages come from the window's page host, controls by id.
 */
#include "ui/pages-ts/PagesTestSupport.h"

#include <QTest>
#include <fstream>

#include "controls/BWRA/BWRAUtils.h"
#include "controls/JpegFrame.h"
#include "controls/TransparentStatic.h"
#include "ui/BWRPXEConfiguratorDlg.h"
#include "ui/PXEDynWnd.h"
#include "ui/PXETroubleshootDlg.h"
#include "ui/TroubleshootSummary.h"

namespace pagetest {

std::shared_ptr<const machine::MachineDescription>
exampleMachine(const char* file, const std::function<void(nlohmann::json&)>& edit) {
    const std::string folder = windowtest::sourceDir().toStdString() + "/examples/machines";
    std::ifstream in(folder + "/" + file);
    nlohmann::json description = nlohmann::json::parse(in);
    if (edit) {
        edit(description);
    }
    auto loaded = machine::ParseMachineDescription(description.dump(), folder, file);
    // A rejected description ends the test program with the parser's message, so no window is
    // built on a null machine.
    if (!loaded.machine) {
        qFatal("%s", loaded.error.c_str());
    }
    return loaded.machine;
}

int MessageLog::count(winmsg::UINT message) const {
    int n = 0;
    for (const Entry& entry : entries) {
        n += entry.message == message ? 1 : 0;
    }
    return n;
}

bool MessageLog::eventFilter(QObject* /*watched*/, QEvent* event) {
    if (event->type() == winmsg::messageEventType()) {
        const auto* message = static_cast<winmsg::MessageEvent*>(event);
        entries.push_back({message->message, message->wParam});
    }
    // False lets the event travel on to the window; the log only watches.
    return false;
}

Tool::Tool(std::shared_ptr<const machine::MachineDescription> description) : machine(std::move(description)) {
    workspace.enter();
    // A screen on which the window fits, so every control keeps its template place.
    bwra::SetScreenGeometryProvider([] {
        return bwra::ScreenGeometry{QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 740)};
    });
    window_ = std::make_unique<CBWRPXEConfiguratorDlg>();
    window_->installEventFilter(&messages);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

Tool::~Tool() {
    // The window must go while the screen provider, the machine override and the workspace still
    // stand, hence before the provider is reset.
    window_.reset();
    bwra::SetScreenGeometryProvider({});
}

CPXETroubleshootDlg& Tool::page() {
    return *qobject_cast<CPXETroubleshootDlg*>(window_->PageHost()->Page(PageTroubleshoot));
}

CTroubleshootSummary* Tool::summary() {
    return qobject_cast<CTroubleshootSummary*>(window_->PageHost()->Page(PageSummary));
}

CJpegFrame& Tool::statusBar() {
    return *control<CJpegFrame>(window_.get(), IDC_STATUS_BAR);
}

QString Tool::statusText() {
    return statusBar().isVisible() ? statusBar().Text() : QString();
}

QString Tool::officeText() {
    return control<CTransparentStatic>(window_.get(), IDC_OFFICE)->text();
}

} // namespace pagetest
