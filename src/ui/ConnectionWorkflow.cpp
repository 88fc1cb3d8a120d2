#include "ui/ConnectionWorkflow.h"

// Until the workflow is built, a login request does nothing and a connection result only
// releases the request.

CBWRPXEConfiguratorDlg::LRESULT CBWRPXEConfiguratorDlg::OnConnectDhcp(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    return 0;
}

CBWRPXEConfiguratorDlg::LRESULT CBWRPXEConfiguratorDlg::OnConnectDone(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    password.clear();
    connectBusy = 0;
    return 0;
}
