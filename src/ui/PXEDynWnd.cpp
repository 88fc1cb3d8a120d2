/*
 * Creates the program's pages on demand and switches between them. ShowPage hides the pages that
 * exist, looks up the wanted one through slot and, if it is missing, has createPage build and
 * initialise it with the factory. A page is handed the main window and the session at its
 * creation, so both must be set before the first ShowPage.
 */
#include "ui/PXEDynWnd.h"

#include <QPainter>

#include "ui/PxePage.h"

CPXEDynWnd::CPXEDynWnd(QWidget* parent) : QWidget(parent), factory(CreateProgramPage) {
    setObjectName(QStringLiteral("CPXEDynWnd"));
}

void CPXEDynWnd::SetPageFactory(PageFactory pageFactory) {
    factory = std::move(pageFactory);
}

// Returns a reference so that ShowPage can store a new page through it. An unknown index gets
// noPage, reset to null on each such call.
CPxePage*& CPXEDynWnd::slot(int index) {
    switch (index) {
    case PageScopeList:
        return scopeListPage;
    case PageTroubleshoot:
        return troubleshootPage;
    case PageSummary:
        return summaryPage;
    default:
        noPage = nullptr;
        return noPage;
    }
}

CPxePage* CPXEDynWnd::Page(int index) const {
    return const_cast<CPXEDynWnd*>(this)->slot(index);
}

CPxePage* CPXEDynWnd::createPage(int index) {
    // The other pages receive the troubleshoot page only if it was created before them.
    const PageContext context{this, mainWindow, index != PageTroubleshoot ? troubleshootPage : nullptr};
    CPxePage* page = factory ? factory(index, context) : nullptr;
    if (page == nullptr) {
        return nullptr;
    }
    page->setParent(this);
    page->hide();
    // A page's OnInitDialog may use the main window and the session, so both are set first.
    page->SetMainWindow(mainWindow);
    page->SetSession(session);
    page->OnInitDialog();
    return page;
}

void CPXEDynWnd::ShowPage(int index) {
    const QRect client = rect();
    for (CPxePage* page : {scopeListPage, troubleshootPage, summaryPage}) {
        if (page != nullptr) {
            page->hide();
        }
    }

    CPxePage*& page = slot(index);
    if (page != nullptr) {
        // A page keeps the place it was given when it was created.
        page->show();
        return;
    }
    if (index != PageScopeList && index != PageTroubleshoot && index != PageSummary) {
        return;
    }
    page = createPage(index);
    if (page == nullptr) {
        return;
    }
    // The page's designed width is centred in the host; its window reaches to the host's right
    // edge.
    const int pageWidth = page->width();
    // A host 1000 wide and a page 800 wide give x = 500 - 400 = 100.
    page->setGeometry(client.width() / 2 - pageWidth / 2, client.top(), client.width(), client.height());
    page->raise();
    page->show();
}

void CPXEDynWnd::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
}
