#pragma once
// The DHCP connection workflow of the main window: UWM_CONNECT_DHCP (the login form asks to
// connect) and UWM_CONNECT_DONE (the connection worker's result). The handlers are members of
// CBWRPXEConfiguratorDlg; their bodies and helpers live in ConnectionWorkflow.cpp.

#include "ui/BWRPXEConfiguratorDlg.h"
