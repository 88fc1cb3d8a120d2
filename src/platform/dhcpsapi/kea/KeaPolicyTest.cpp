/*
 * Writes a policy's tree of conditions and expressions as one Kea class test. TestOfPolicy starts
 * at expression 0, the root; expressionText gathers the conditions and child expressions that name
 * an expression as their parent and joins them with its operator, and conditionText writes a
 * single comparison. The error string is shared by the whole recursion: once it is set, the levels
 * above return empty text, so no partial test comes out.
 */
#include "platform/dhcpsapi/kea/KeaPolicyTest.h"

#include <cstdio>
#include <vector>

#include "platform/dhcpsapi/kea/KeaConfigModel.h"

namespace dhcpsapi::kea {

namespace {

std::string conditionText(const PolicyCondition& c, std::string* error) {
    if (!c.vendorName.empty()) {
        *error = "policy conditions on vendor-specific options are not supported";
        return {};
    }
    std::string subject;
    char buffer[64];
    switch (c.type) {
    case PolicyAttributeType::Option:
        // The .hex form gives the option's raw bytes, so the comparison with the literal is made
        // byte by byte.
        std::snprintf(buffer, sizeof buffer, "option[%u].hex", c.optionId);
        subject = buffer;
        break;
    case PolicyAttributeType::SubOption:
        std::snprintf(buffer, sizeof buffer, "option[%u].option[%u].hex", c.optionId, c.subOptionId);
        subject = buffer;
        break;
    case PolicyAttributeType::HardwareAddress:
        subject = "pkt4.mac";
        break;
    default:
        *error = "unknown policy condition type";
        return {};
    }
    // Only the first valueLength elements belong to the value; their count also gives the lengths
    // and offsets in the substring tests below.
    const std::vector<std::uint8_t> value(c.value.begin(), c.value.begin() + c.valueLength);
    const std::string literal = TestLiteral(value);
    const std::string n = std::to_string(value.size());
    switch (c.comparator) {
    case PolicyComparator::Equal:
        return subject + " == " + literal;
    case PolicyComparator::NotEqual:
        return "not (" + subject + " == " + literal + ")";
    case PolicyComparator::BeginsWith:
        return "substring(" + subject + ",0," + n + ") == " + literal;
    case PolicyComparator::NotBeginsWith:
        return "not (substring(" + subject + ",0," + n + ") == " + literal + ")";
    case PolicyComparator::EndsWith:
        // A negative start counts from the end: for a value of 3 bytes, substring(x,-3,all) is the
        // last three bytes of x.
        return "substring(" + subject + ",-" + n + ",all) == " + literal;
    case PolicyComparator::NotEndsWith:
        return "not (substring(" + subject + ",-" + n + ",all) == " + literal + ")";
    }
    *error = "unknown policy comparator";
    return {};
}

std::string expressionText(const Policy& policy, std::size_t index, std::size_t depth, std::string* error) {
    // Without a loop, a path through n expressions reaches at most depth n - 1, so a greater depth
    // than n means that an expression is its own ancestor. This ends the recursion.
    if (depth > policy.expressions.size()) {
        *error = "the policy's expressions form a loop";
        return {};
    }
    std::vector<std::string> terms;
    for (const PolicyCondition& c : policy.conditions) {
        if (c.parentExpr == index) {
            terms.push_back(conditionText(c, error));
        }
    }
    for (std::size_t j = 0; j < policy.expressions.size(); ++j) {
        // The root may name itself as its parent (index 0, parentExpr 0); leaving out j == index
        // keeps it from being its own child.
        if (j != index && policy.expressions[j].parentExpr == index) {
            std::string sub = expressionText(policy, j, depth + 1, error);
            // A child expression without conditions gives no text and is left out, since an empty
            // pair of brackets would not be a valid test.
            if (!sub.empty()) {
                terms.push_back(std::move(sub));
            }
        }
    }
    if (!error->empty()) {
        return {};
    }
    if (terms.size() == 1) {
        return terms.front();
    }
    const char* op = policy.expressions[index].op == PolicyOperator::And ? " and " : " or ";
    std::string out;
    for (const std::string& term : terms) {
        // Each term gets its own brackets, so that mixed "and" and "or" levels keep their
        // grouping: terms a and b under Or give "(a) or (b)".
        out += (out.empty() ? "(" : std::string(op) + "(") + term + ")";
    }
    return out;
}

} // namespace

PolicyTest TestOfPolicy(const Policy& policy) {
    PolicyTest out;
    if (policy.conditions.empty()) {
        // A policy without conditions applies to everyone, and Kea puts every packet in its
        // built-in class ALL.
        out.test = "member('ALL')";
        return out;
    }
    if (policy.expressions.empty()) {
        out.error = "the policy's conditions have no expression";
        return out;
    }
    out.test = expressionText(policy, 0, 0, &out.error);
    if (out.error.empty() && out.test.empty()) {
        out.error = "the policy's root expression holds no condition";
    }
    return out;
}

} // namespace dhcpsapi::kea
