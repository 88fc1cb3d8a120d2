#pragma once
// The structures of the DHCP Server Management API: scope info, option data, option values,
// vendor classes and policies. Addresses are 32-bit values with the first octet in the top
// byte (192.168.1.0 is 0xC0A80100).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

namespace dhcpsapi {

using win::BOOL;
using win::DWORD;
using DhcpIpAddress = DWORD;
using DhcpResumeHandle = DWORD;

// Which options a get or set call addresses.
enum class OptionScopeType : DWORD {
    Global = 1, // the server-level options
    Subnet = 2, // the options of the scope `subnetAddress`
};

struct OptionScopeInfo {
    OptionScopeType scopeType = OptionScopeType::Global;
    DhcpIpAddress subnetAddress = 0; // Subnet only
};

// The kind of one option data element.
enum class OptionDataType : DWORD {
    Byte = 0,
    Word = 1,
    DWord = 2,
    IpAddress = 4, // `number` holds the address
    String = 5,    // `text` holds the string
    Binary = 6,    // `binary` holds the bytes
};

struct OptionDataElement {
    OptionDataType type = OptionDataType::String;
    DWORD number = 0;                 // Byte, Word, DWord, IpAddress
    std::wstring text;                // String
    std::vector<std::uint8_t> binary; // Binary
};

struct OptionData {
    std::vector<OptionDataElement> elements;
};

// One option value as a get call returns it.
struct OptionValue {
    DWORD optionId = 0;
    OptionData value;
};

// The subnets returned by DhcpEnumSubnets.
struct IpArray {
    std::vector<DhcpIpAddress> elements;
};

// A user or vendor class. `classDataLength` is the number of bytes of `classData` that make
// up the class data; it must not exceed `classData.size()`.
struct ClassInfo {
    std::wstring className;
    std::wstring classComment;
    DWORD classDataLength = 0;
    BOOL isVendor = 0;
    DWORD flags = 0;
    std::vector<std::uint8_t> classData;
};

enum class PolicyAttributeType : DWORD {
    HardwareAddress = 0,
    Option = 1,
    SubOption = 2,
};

enum class PolicyComparator : DWORD {
    Equal = 0,
    NotEqual = 1,
    BeginsWith = 2,
    NotBeginsWith = 3,
    EndsWith = 4,
    NotEndsWith = 5,
};

enum class PolicyOperator : DWORD {
    Or = 0,
    And = 1,
};

// One condition of a policy: the attribute `optionId` (or its `subOptionId`) compared with
// the first `valueLength` bytes of `value`. An empty `vendorName` means no vendor.
struct PolicyCondition {
    DWORD parentExpr = 0;
    PolicyAttributeType type = PolicyAttributeType::Option;
    DWORD optionId = 0;
    DWORD subOptionId = 0;
    std::wstring vendorName;
    PolicyComparator comparator = PolicyComparator::Equal;
    std::vector<std::uint8_t> value;
    DWORD valueLength = 0;
};

// A node of the policy's expression tree; conditions hang below it by `parentExpr`.
struct PolicyExpression {
    DWORD parentExpr = 0;
    PolicyOperator op = PolicyOperator::Or;
};

struct IpRange {
    DhcpIpAddress startAddress = 0;
    DhcpIpAddress endAddress = 0;
};

// A DHCP policy: at server level (`isGlobalPolicy`, `subnet` 0) or for the scope `subnet`.
struct Policy {
    std::wstring policyName;
    BOOL isGlobalPolicy = 0;
    DhcpIpAddress subnet = 0;
    DWORD processingOrder = 0;
    std::vector<PolicyCondition> conditions;
    std::vector<PolicyExpression> expressions;
    std::vector<IpRange> ranges;
    std::wstring description;
    BOOL enabled = 0;
};

} // namespace dhcpsapi
