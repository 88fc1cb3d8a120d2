#pragma once
// The application: prepares the process (the display, the machine description, the log),
// runs the main window modally and ends when it closes.

class CBWRPXEConfiguratorApp {
public:
    // Exit status of the process: 0 after the main window closed; 2 when no display can be
    // opened; 3 when the machine description cannot be read.
    int InitInstance(int& argc, char** argv);

    static constexpr int kNoDisplay = 2;
    static constexpr int kBadDescription = 3;
};
