#include "ui/PageFactory.h"

#include "ui/DialogTemplate.h"
#include "ui/PXETroubleshootDlg.h"
#include "ui/PxePage.h"
#include "ui/TroubleshootSummary.h"

namespace {

// The pages' windows until their controls are built: their dialogs' sizes, nothing inside.
const ui::DialogTemplate kScopeListResource{104, 501, 333, {}};

} // namespace

CPxePage* CreateProgramPage(int index, const PageContext& context) {
    CPxePage* page = nullptr;
    switch (index) {
    case PageScopeList:
        page = new CPxePage(kScopeListResource, context.host);
        break;
    case PageTroubleshoot:
        page = new CPXETroubleshootDlg(context.host);
        break;
    case PageSummary:
        page = new CTroubleshootSummary(context.host,
                                        qobject_cast<CPXETroubleshootDlg*>(context.troubleshootPage));
        break;
    default:
        return nullptr;
    }
    page->setObjectName(QStringLiteral("page_%1").arg(page->Resource().id));
    return page;
}
