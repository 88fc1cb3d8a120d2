/*
 * Drives the DHCP server API through its public calls and compares the returned codes with what a
 * recording fake backend received. A call is checked for bad arguments first, then routed to the
 * backend of its server, which comes from a factory if one is set and otherwise from the single
 * backend. Results come back in buffers that the caller must free. Backend, factory and allocation
 * count are process-wide, so the tests share a fixture that resets and checks them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "FakeDhcpServer.h"
#include "platform/dhcpsapi/DhcpSapi.h"
#include "platform/dhcpsapi/DhcpServerBackend.h"

namespace {

using namespace dhcpsapi;
using testsupport::FakeDhcpServer;
using testsupport::Ip;

const OptionScopeInfo kGlobal{OptionScopeType::Global, 0};

// TearDown clears both ways of finding a backend, so no fake reaches the next test. It then
// expects zero outstanding allocations, which makes a test fail if it forgets to free a returned
// buffer.
class DhcpSapi : public ::testing::Test {
protected:
    void TearDown() override {
        SetDhcpServerBackend(nullptr);
        SetDhcpServerBackendFactory(nullptr);
        EXPECT_EQ(OutstandingAllocations(), 0u);
    }
};

// Every call once, with valid arguments; the codes in call order.
std::vector<DWORD> CallEach(const wchar_t* server) {
    // The position of a code in this vector is the position of its call, and the tests below index
    // it that way. The order matters: the policy must exist before its option value is set, and
    // that value must be set before the last call reads it.
    std::vector<DWORD> codes;
    DhcpResumeHandle resume = 0;
    IpArray* subnets = nullptr;
    DWORD read = 0, total = 0;
    codes.push_back(DhcpEnumSubnets(server, &resume, 1000, &subnets, &read, &total));
    // Freed whatever the code was: after a failed call the pointer is null, which the free call
    // accepts.
    DhcpRpcFreeMemory(subnets);
    OptionValue* value = nullptr;
    codes.push_back(DhcpGetOptionValue(server, 67, &kGlobal, &value));
    DhcpRpcFreeMemory(value);
    const OptionData data{{OptionDataElement{OptionDataType::String, 0, L"x", {}}}};
    codes.push_back(DhcpSetOptionValue(server, 67, &kGlobal, &data));
    ClassInfo cls;
    cls.className = L"c";
    codes.push_back(DhcpCreateClass(server, 0, &cls));
    Policy policy;
    policy.policyName = L"p";
    policy.isGlobalPolicy = 1;
    codes.push_back(DhcpV4CreatePolicy(server, &policy));
    codes.push_back(DhcpV4SetOptionValue(server, 0, 67, L"p", nullptr, &kGlobal, &data));
    // The old pointer was freed above. Clearing it keeps it from being freed a second time if the
    // next call leaves it untouched.
    value = nullptr;
    codes.push_back(DhcpV4GetOptionValue(server, 0, 67, L"p", nullptr, &kGlobal, &value));
    DhcpRpcFreeMemory(value);
    return codes;
}

TEST_F(DhcpSapi, WithoutABackendTheServerIsUnavailable) {
    // The parentheses build seven copies of the code, one for each API call in the helper; braces
    // would build a list of two values.
    EXPECT_EQ(CallEach(L"10.0.0.1"), std::vector<DWORD>(7, win::RPC_S_SERVER_UNAVAILABLE));
}

TEST_F(DhcpSapi, CallsReachTheBackendOfTheirServer) {
    auto server = std::make_shared<FakeDhcpServer>();
    server->subnets = {Ip(10, 1, 0, 0)};
    SetDhcpServerBackend(server);
    // Class and policy are created, the option values set and read back.
    EXPECT_EQ(CallEach(L"10.0.0.1"), (std::vector<DWORD>{0, 2, 0, 0, 0, 0, 0}));
    // The 2 in the list above is the first read of option 67, made before anything had set it. The
    // last read returns 0 because the call before it stored the policy's value.
    ASSERT_EQ(server->calls.size(), 7u);
    for (const auto& c : server->calls) {
        EXPECT_EQ(c.server, L"10.0.0.1");
    }
    // Index 6 is the last call, the policy read. The null vendor passed there reaches the backend
    // as an empty string.
    EXPECT_EQ(server->calls[6].policyName, L"p");
    EXPECT_EQ(server->calls[6].vendorName, L""); // none
}

TEST_F(DhcpSapi, BadArgumentsAreRefusedBeforeTheServer) {
    auto server = std::make_shared<FakeDhcpServer>();
    SetDhcpServerBackend(server);
    OptionValue* value = nullptr;
    DhcpResumeHandle resume = 0;
    IpArray* subnets = nullptr;
    DWORD read = 0;
    const OptionScopeInfo badScope{static_cast<OptionScopeType>(7), 0};
    ClassInfo longer;
    longer.className = L"c";
    // Declares one byte more than the 20 that are present, so trusting the length would read past
    // the end of the data.
    longer.classDataLength = 21;
    longer.classData.assign(20, 'x');
    ClassInfo unnamed;
    Policy orphan;
    orphan.policyName = L"p";
    orphan.conditions.resize(1); // its parent expression does not exist
    Policy shortValue;
    shortValue.policyName = L"p";
    // Here the parent expression exists, so the condition gets past that check and only its value
    // length of 3, with no value bytes given, can be the reason for refusal.
    shortValue.expressions.resize(1);
    shortValue.conditions.resize(1);
    shortValue.conditions[0].valueLength = 3;
    // The calls run while this array is being initialised, in the order written; the loop
    // afterwards only compares codes. Sharing the out-pointers between them is fine because a
    // refused call allocates nothing.
    const struct {
        const char* name;
        DWORD code;
    } cases[] = {
        {"enum without out-arguments", DhcpEnumSubnets(L"s", &resume, 10, &subnets, &read, nullptr)},
        {"get without server", DhcpGetOptionValue(nullptr, 67, &kGlobal, &value)},
        {"get with unknown scope type", DhcpGetOptionValue(L"s", 67, &badScope, &value)},
        {"set without data", DhcpSetOptionValue(L"s", 67, &kGlobal, nullptr)},
        {"class with reserved set", DhcpCreateClass(L"s", 1, &unnamed)},
        {"class without name", DhcpCreateClass(L"s", 0, &unnamed)},
        {"class data shorter than its length", DhcpCreateClass(L"s", 0, &longer)},
        {"condition without its expression", DhcpV4CreatePolicy(L"s", &orphan)},
        {"condition value shorter than its length", DhcpV4CreatePolicy(L"s", &shortValue)},
        {"policy get without out-argument",
         DhcpV4GetOptionValue(L"s", 0, 67, L"p", nullptr, &kGlobal, nullptr)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, win::ERROR_INVALID_PARAMETER) << c.name;
    }
    // An empty record shows that the refusals came from the API layer and not from the fake.
    EXPECT_TRUE(server->calls.empty());
}

TEST_F(DhcpSapi, EnumerationPagesByPreferredMaximum) {
    auto server = std::make_shared<FakeDhcpServer>();
    server->subnets = {1, 2, 3, 4, 5};
    SetDhcpServerBackend(server);
    // The handle starts at 0 and is passed unchanged from one call to the next, since it carries
    // the position in the list.
    DhcpResumeHandle resume = 0;
    struct Step {
        DWORD code, read;
        std::vector<DhcpIpAddress> got;
    };
    // Five subnets in pages of two give 2, 2 and 1. The page that reaches the end reports success,
    // and only the call after it reports that no items are left.
    const Step steps[] = {
        {win::ERROR_MORE_DATA, 2, {1, 2}},
        {win::ERROR_MORE_DATA, 2, {3, 4}},
        {win::ERROR_SUCCESS, 1, {5}},
        {win::ERROR_NO_MORE_ITEMS, 0, {}},
    };
    for (const Step& s : steps) {
        IpArray* subnets = nullptr;
        // Starting at 99 shows that the call writes the count itself, even when it has nothing to
        // return.
        DWORD read = 99, total = 0;
        EXPECT_EQ(DhcpEnumSubnets(L"s", &resume, 2, &subnets, &read, &total), s.code);
        EXPECT_EQ(read, s.read);
        if (s.code != win::ERROR_NO_MORE_ITEMS) {
            ASSERT_NE(subnets, nullptr);
            EXPECT_EQ(subnets->elements, s.got);
            // The total stays 5 on each page: it counts the whole list, not what remains.
            EXPECT_EQ(total, 5u);
        } else {
            EXPECT_EQ(subnets, nullptr);
        }
        DhcpRpcFreeMemory(subnets);
    }

    // A server without subnets answers a complete, empty list.
    server->subnets.clear();
    // The handle still stands at the end of the previous list; 0 starts again from the beginning.
    resume = 0;
    IpArray* subnets = nullptr;
    // Both counts start at 1 so that the zeros expected below must have been written by the call.
    DWORD read = 1, total = 1;
    EXPECT_EQ(DhcpEnumSubnets(L"s", &resume, 1000, &subnets, &read, &total), 0u);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(total, 0u);
    DhcpRpcFreeMemory(subnets);
}

TEST_F(DhcpSapi, ReturnedMemoryIsReleasedOnlyThroughFree) {
    auto server = std::make_shared<FakeDhcpServer>();
    server->setText(L"", true, 0, 66, L"10.0.0.5");
    SetDhcpServerBackend(server);
    // The checks below are relative to this count, so they measure only what this test's calls
    // allocate and free.
    const std::size_t before = OutstandingAllocations();
    OptionValue* value = nullptr;
    ASSERT_EQ(DhcpGetOptionValue(L"s", 66, &kGlobal, &value), 0u);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->optionId, 66u);
    EXPECT_EQ(value->value.elements.at(0).text, L"10.0.0.5");
    EXPECT_EQ(OutstandingAllocations(), before + 1);
    // The address of a local variable was never handed out by the API, so freeing it must neither
    // touch it nor change the count.
    int notOurs = 0;
    DhcpRpcFreeMemory(&notOurs); // ignored
    DhcpRpcFreeMemory(nullptr);
    EXPECT_EQ(OutstandingAllocations(), before + 1);
    DhcpRpcFreeMemory(value);
    EXPECT_EQ(OutstandingAllocations(), before);

    // A failed read hands out nothing.
    value = reinterpret_cast<OptionValue*>(&notOurs);
    EXPECT_EQ(DhcpGetOptionValue(L"s", 67, &kGlobal, &value), 2u);
    // The pointer held a non-null address before the call, so null here proves that the failing
    // call overwrote it.
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(OutstandingAllocations(), before);
}

// Fails by throwing instead of returning a code; the other operations are inherited from the fake.
class Throwing : public FakeDhcpServer {
public:
    DWORD EnumSubnets(const std::wstring&, DhcpResumeHandle, std::vector<DWORD>*) override {
        throw std::runtime_error("boom");
    }
};

TEST_F(DhcpSapi, AnEscapingExceptionIsACallFailure) {
    SetDhcpServerBackend(std::make_shared<Throwing>());
    DhcpResumeHandle resume = 0;
    IpArray* subnets = nullptr;
    DWORD read = 0, total = 0;
    // The exception stops at the API boundary and becomes a return code, because callers of such
    // an interface expect codes only.
    EXPECT_EQ(DhcpEnumSubnets(L"s", &resume, 10, &subnets, &read, &total), win::RPC_S_CALL_FAILED);
    EXPECT_EQ(subnets, nullptr);
}

// Pairs nest: the backend sees one change, opened by the outermost begin and ended by the
// outermost end, dropped when any end drops it.
TEST_F(DhcpSapi, ChangesNestAndEndOnceAtTheOutermostPair) {
    auto server = std::make_shared<FakeDhcpServer>();
    SetDhcpServerBackend(server);
    // Turns the recorded calls into short names and then empties the record, so each check sees
    // only what happened since the previous one. An EndChanges with flag 1 reads as "commit", with
    // another flag as "drop".
    const auto seen = [&] {
        std::vector<std::string> ops;
        for (const auto& c : server->calls) {
            ops.push_back(c.op == "EndChanges" ? (c.flags == 1 ? "commit" : "drop") : c.op);
        }
        server->calls.clear();
        return ops;
    };
    const OptionData data{{OptionDataElement{OptionDataType::String, 0, L"x", {}}}};
    EXPECT_EQ(DhcpBeginChanges(L"s"), 0u);
    EXPECT_EQ(DhcpBeginChanges(L"s"), 0u);
    EXPECT_EQ(DhcpSetOptionValue(L"s", 67, &kGlobal, &data), 0u);
    // This end closes only the inner pair. It returns 0 without reaching the backend, which is why
    // the list below has no end in it.
    EXPECT_EQ(DhcpEndChanges(L"s", 1), 0u);
    EXPECT_EQ(seen(), (std::vector<std::string>{"BeginChanges", "SetOptionValue"}));
    EXPECT_EQ(DhcpEndChanges(L"s", 1), 0u);
    EXPECT_EQ(seen(), std::vector<std::string>{"commit"});

    EXPECT_EQ(DhcpBeginChanges(L"s"), 0u);
    EXPECT_EQ(DhcpBeginChanges(L"s"), 0u);
    // The inner end asks for a drop, and that decides the whole change: the outer end passes 1,
    // yet the backend sees "drop".
    EXPECT_EQ(DhcpEndChanges(L"s", 0), 0u);
    EXPECT_EQ(DhcpEndChanges(L"s", 1), 0u);
    EXPECT_EQ(seen(), (std::vector<std::string>{"BeginChanges", "drop"}));

    // The code of making the change comes back from the outermost end.
    server->failWhen([](const auto& c) { return c.op == "EndChanges"; }, win::ERROR_RETRY);
    EXPECT_EQ(DhcpBeginChanges(L"s"), 0u);
    EXPECT_EQ(DhcpEndChanges(L"s", 1), win::ERROR_RETRY);

    // The failed end above still closed its pair, so this one has no begin to match.
    EXPECT_EQ(DhcpEndChanges(L"s", 1), win::ERROR_INVALID_PARAMETER) << "nothing is open";
    EXPECT_EQ(DhcpEndChanges(nullptr, 1), win::ERROR_INVALID_PARAMETER);
    SetDhcpServerBackend(nullptr);
    // A begin that finds no backend opens nothing, so the end after it is refused as unmatched and
    // not as unavailable.
    EXPECT_EQ(DhcpBeginChanges(L"s"), win::RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(DhcpEndChanges(L"s", 1), win::ERROR_INVALID_PARAMETER);
}

TEST_F(DhcpSapi, FactoryServesEachServerAndTakesPrecedence) {
    auto single = std::make_shared<FakeDhcpServer>();
    SetDhcpServerBackend(single);
    std::map<std::wstring, int> asked;
    auto a = std::make_shared<FakeDhcpServer>();
    // The lambda refers to locals of this test, so it must be removed before they go out of scope,
    // which happens below.
    SetDhcpServerBackendFactory([&](const std::wstring& server) -> std::shared_ptr<DhcpServerBackend> {
        ++asked[server];
        return server == L"10.0.0.1" ? a : nullptr;
    });
    EXPECT_EQ(CallEach(L"10.0.0.1")[0], 0u);
    EXPECT_EQ(CallEach(L"10.0.0.1")[0], 0u);
    EXPECT_EQ(asked[L"10.0.0.1"], 1); // kept
    // Two rounds of seven calls reached the same backend although the factory was asked once.
    EXPECT_EQ(a->calls.size(), 14u);
    EXPECT_TRUE(single->calls.empty());

    // A null answer from the factory means unavailable; it does not fall back to the single
    // backend. Each of the seven calls asks again, so a server that appears later can be found.
    EXPECT_EQ(CallEach(L"10.0.0.2")[0], win::RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(asked[L"10.0.0.2"], 7); // no answer is not kept

    SetDhcpServerBackendFactory(nullptr);
    // Without a factory the single backend serves this server name too.
    EXPECT_EQ(CallEach(L"10.0.0.2")[0], 0u);
    EXPECT_EQ(single->calls.size(), 7u);
}

TEST_F(DhcpSapi, ModuleCarriesAllEightEntryPoints) {
    RegisterModule();
    win::HMODULE module = win::LoadLibraryW(L"DHCPSAPI.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(win::GetProcAddress(module, "DhcpV4GetOptionValue"),
              reinterpret_cast<win::FARPROC>(&DhcpV4GetOptionValue));
    EXPECT_EQ(win::GetProcAddress(module, "DhcpEnumSubnets"),
              reinterpret_cast<win::FARPROC>(&DhcpEnumSubnets));
    for (const char* name :
         {"DhcpEnumSubnets", "DhcpGetOptionValue", "DhcpSetOptionValue", "DhcpRpcFreeMemory",
          "DhcpCreateClass", "DhcpV4CreatePolicy", "DhcpV4SetOptionValue", "DhcpV4GetOptionValue"}) {
        EXPECT_NE(win::GetProcAddress(module, name), nullptr) << name;
    }
    // Together with the eight names found above, this count rules out further exports; the begin
    // and end calls for changes are not among them.
    EXPECT_EQ(ModuleExports().size(), 8u);
}

} // namespace
