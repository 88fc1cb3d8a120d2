/*
 * Checks the COM set-up calls: the apartment a thread chooses, the count of its initialise calls,
 * the process-wide security set-up and the mapping of described failure codes. Apartments belong
 * to threads, so those tests run their bodies on new threads, and each ends what it started so
 * that the process is left without an apartment.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/firewall/Com.h"

namespace {

using com::Apartment;

// Runs `body` on a fresh thread, which starts without an apartment.
template <typename Fn> void onNewThread(Fn body) {
    // Joining before returning keeps the runs one after another, and lets an outer body check its
    // own state after a nested one.
    std::thread t(body);
    t.join();
}

TEST(Com, ApartmentPerThreadAndItsCount) {
    onNewThread([] {
        struct Step {
            const char* what;
            bool initialise; // else uninitialise
            win::DWORD model;
            com::HRESULT expected;
            Apartment after;
            int count;
        };
        // The steps share one thread and build on each other, so their order matters. The count
        // runs 1, 2, 2, 1, 0, 0, 1, 0: a refused call adds nothing and therefore needs no matching
        // uninitialise.
        const Step steps[] = {
            {"first call chooses apartment-threaded", true, com::COINIT_APARTMENTTHREADED, com::S_OK,
             Apartment::SingleThreaded, 1},
            {"same model again", true, com::COINIT_APARTMENTTHREADED, com::S_FALSE, Apartment::SingleThreaded,
             2},
            {"other model is refused and changes nothing", true, com::COINIT_MULTITHREADED,
             com::RPC_E_CHANGED_MODE, Apartment::SingleThreaded, 2},
            {"pairs with the second call", false, 0, 0, Apartment::SingleThreaded, 1},
            {"pairs with the first call", false, 0, 0, Apartment::None, 0},
            {"one too many changes nothing", false, 0, 0, Apartment::None, 0},
            {"the thread may now choose multithreaded", true, com::COINIT_MULTITHREADED, com::S_OK,
             Apartment::MultiThreaded, 1},
            {"ends it", false, 0, 0, Apartment::None, 0},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            if (s.initialise) {
                EXPECT_EQ(com::CoInitializeEx(nullptr, s.model), s.expected);
            } else {
                // For these steps the model and expected code in the table are unused, as the call
                // returns nothing.
                com::CoUninitialize();
            }
            EXPECT_EQ(com::CurrentApartment(), s.after);
            EXPECT_EQ(com::InitializeCount(), s.count);
        }
    });
}

TEST(Com, ThreadsHaveTheirOwnApartments) {
    onNewThread([] {
        ASSERT_EQ(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED), com::S_OK);
        onNewThread([] {
            // The outer thread's apartment is still open here, yet this thread has none and may
            // choose the other model.
            EXPECT_EQ(com::CurrentApartment(), Apartment::None);
            EXPECT_EQ(com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED), com::S_OK);
            com::CoUninitialize();
        });
        EXPECT_EQ(com::CurrentApartment(), Apartment::SingleThreaded);
        com::CoUninitialize();
    });
}

TEST(Com, SecuritySetUpOncePerProcessWhileComIsInUse) {
    onNewThread([] {
        EXPECT_EQ(com::CoInitializeSecurity(0, 3, 0), com::CO_E_NOTINITIALIZED);
        ASSERT_EQ(com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED), com::S_OK);
        EXPECT_EQ(com::CoInitializeSecurity(0, 3, 0), com::S_OK);
        // One set-up holds for the whole process, so the second attempt comes too late even with
        // the same arguments.
        EXPECT_EQ(com::CoInitializeSecurity(0, 3, 0), com::RPC_E_TOO_LATE);
        com::CoUninitialize();
        // The last apartment of the process has ended: the set-up is forgotten.
        EXPECT_FALSE(com::SecurityInitialized());
        ASSERT_EQ(com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED), com::S_OK);
        EXPECT_EQ(com::CoInitializeSecurity(0, 3, 0), com::S_OK);
        com::CoUninitialize();
    });
}

TEST(Com, FailureFromDescriptionCodes) {
    // Three forms are accepted: a full failure code is kept, its negative signed form gives the
    // same bits, and a small code such as 5 is wrapped to 0x80070005. Zero would read as success,
    // so it becomes the general failure.
    EXPECT_EQ(com::FailureFromCode(0x8004100E), static_cast<com::HRESULT>(0x8004100Eu));
    EXPECT_EQ(com::FailureFromCode(-2147024891), static_cast<com::HRESULT>(0x80070005u));
    EXPECT_EQ(com::FailureFromCode(5), static_cast<com::HRESULT>(0x80070005u));
    EXPECT_EQ(com::FailureFromCode(0), com::E_FAIL);
}

} // namespace
