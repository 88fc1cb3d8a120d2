#pragma once
// How the page host makes its pages: one call per page index, so each page plugs in at one
// place, and tests can hand the host pages of their own.

#include <functional>

class CPxePage;
class DhcpSession;
class QWidget;

// The page indices of the host. Index 2 names no page.
enum PageIndex : int {
    PageScopeList = 0,
    PageTroubleshoot = 1,
    PageSummary = 3,
};

struct PageContext {
    QWidget* host = nullptr;              // parent of the new page
    QWidget* mainWindow = nullptr;        // where the page sends its requests
    CPxePage* troubleshootPage = nullptr; // the summary page reads its results, the scope list its
                                          // server kind
};

// Constructs the page of an index as a child of `context.host`, or returns null for an index
// that names no page. The host then gives it the main window and runs its OnInitDialog.
using PageFactory = std::function<CPxePage*(int index, const PageContext& context)>;

// The program's pages.
CPxePage* CreateProgramPage(int index, const PageContext& context);
