#include "ui/PageFactory.h"

#include "ui/DialogTemplate.h"
#include "ui/PxePage.h"

namespace {

// The pages' windows until their controls are built: their dialogs' sizes, nothing inside.
// The troubleshoot page's resource gives no size: the extent of its controls is 498 x 326.
const ui::DialogTemplate kScopeListResource{104, 501, 333, {}};
const ui::DialogTemplate kTroubleshootResource{105, 498, 326, {}};
const ui::DialogTemplate kSummaryResource{107, 447, 270, {}};

} // namespace

CPxePage* CreateProgramPage(int index, const PageContext& context) {
    CPxePage* page = nullptr;
    switch (index) {
    case PageScopeList:
        page = new CPxePage(kScopeListResource, context.host);
        break;
    case PageTroubleshoot:
        page = new CPxePage(kTroubleshootResource, context.host);
        break;
    case PageSummary:
        page = new CPxePage(kSummaryResource, context.host);
        break;
    default:
        return nullptr;
    }
    page->setObjectName(QStringLiteral("page_%1").arg(page->Resource().id));
    return page;
}
