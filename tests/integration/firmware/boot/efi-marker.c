// A UEFI application that prints its marker on the console (which the firmware mirrors to the
// serial port) and powers the machine off, so the virtual machine ends by itself once the
// boot file has run. Built freestanding for x64 and ia32; the few firmware tables it touches
// are declared here, from the layout the UEFI standard publishes.

typedef unsigned short Char16;
typedef unsigned long long Uint64;
typedef unsigned int Uint32;
typedef __SIZE_TYPE__ Uintn;
typedef Uintn Status;

struct TableHeader {
    Uint64 signature;
    Uint32 revision;
    Uint32 headerSize;
    Uint32 crc32;
    Uint32 reserved;
};

struct TextOutput {
    void* reset;
    Status (*outputString)(struct TextOutput* self, const Char16* text);
};

enum { RESET_SHUTDOWN = 2 };

struct RuntimeServices {
    struct TableHeader header;
    void* getTime;
    void* setTime;
    void* getWakeupTime;
    void* setWakeupTime;
    void* setVirtualAddressMap;
    void* convertPointer;
    void* getVariable;
    void* getNextVariableName;
    void* setVariable;
    void* getNextHighMonotonicCount;
    void (*resetSystem)(int type, Status status, Uintn dataSize, void* data);
};

struct BootServices {
    struct TableHeader header;
    void* raiseTpl;
    void* restoreTpl;
    void* allocatePages;
    void* freePages;
    void* getMemoryMap;
    void* allocatePool;
    void* freePool;
    void* createEvent;
    void* setTimer;
    void* waitForEvent;
    void* signalEvent;
    void* closeEvent;
    void* checkEvent;
    void* installProtocolInterface;
    void* reinstallProtocolInterface;
    void* uninstallProtocolInterface;
    void* handleProtocol;
    void* reserved;
    void* registerProtocolNotify;
    void* locateHandle;
    void* locateDevicePath;
    void* installConfigurationTable;
    void* loadImage;
    void* startImage;
    void* exit;
    void* unloadImage;
    void* exitBootServices;
    void* getNextMonotonicCount;
    Status (*stall)(Uintn microseconds);
};

struct SystemTable {
    struct TableHeader header;
    Char16* firmwareVendor;
    Uint32 firmwareRevision;
    void* consoleInHandle;
    void* conIn;
    void* consoleOutHandle;
    struct TextOutput* conOut;
    void* standardErrorHandle;
    struct TextOutput* stdErr;
    struct RuntimeServices* runtimeServices;
    struct BootServices* bootServices;
};

#define WIDEN2(text) u##text
#define WIDEN(text) WIDEN2(text)

Status EfiMain(void* image, struct SystemTable* system) {
    (void)image;
    system->conOut->outputString(system->conOut, u"\r\n" WIDEN(MARKER) u"\r\n");
    system->bootServices->stall(200000); // let the serial port drain
    system->runtimeServices->resetSystem(RESET_SHUTDOWN, 0, 0, 0);
    return 0;
}
