/*
 * Maps a page index to a newly built page parented to the host, handing on the troubleshoot page
 * that the other pages read from.
 */
#include "ui/PageFactory.h"

#include "ui/DialogTemplate.h"
#include "ui/PXEScopeListDlg.h"
#include "ui/PXETroubleshootDlg.h"
#include "ui/PxePage.h"
#include "ui/TroubleshootSummary.h"

CPxePage* CreateProgramPage(int index, const PageContext& context) {
    CPxePage* page = nullptr;
    switch (index) {
    case PageScopeList:
        return new CPXEScopeListDlg(context.host, context.troubleshootPage);
    case PageTroubleshoot:
        page = new CPXETroubleshootDlg(context.host);
        break;
    case PageSummary:
        // The cast gives null when the context holds no troubleshoot page or one of another class.
        page = new CTroubleshootSummary(context.host,
                                        qobject_cast<CPXETroubleshootDlg*>(context.troubleshootPage));
        break;
    default:
        return nullptr;
    }
    page->setObjectName(QStringLiteral("page_%1").arg(page->Resource().id));
    return page;
}
