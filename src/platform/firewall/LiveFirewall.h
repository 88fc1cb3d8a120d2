#pragma once
// The Linux host's packet filter read as a Windows Firewall (used when no machine description
// gives a "firewall"). The ruleset of nftables, listed through libnftables, becomes the same
// model a description gives:
// - Linux has no network profiles: all three are current, and the firewall is on in each when
//   an ip or inet table has a filter base chain on the input or output hook.
// - Every rule of such a base chain that ends in accept (allow) or drop/reject (block) is a
//   rule: input chains are inbound (local port = destination port), output chains outbound
//   (local port = source port). Its name is its comment, else "<family> <table> <chain>
//   #<handle>". Port matches become the Windows port texts ("69", "69,4011", "67-69"; a
//   named set gives its elements; a TCP or UDP rule without one is for all ports, "*"); a
//   port match other than equality cannot be read. The
//   protocol comes from "udp"/"tcp" headers or a single-valued l4proto match, else it is any.
//   A match on the socket's user, group or cgroup binds the rule to a program. nftables has
//   no disabled rules; all profiles apply.
// - Not considered: rules of other chains (reached by jumps), rules without a final verdict,
//   rules written by iptables-nft (opaque "xt" expressions) and the chains' policies.

#include <optional>

#include "platform/firewall/Com.h"
#include "platform/machine/MachineDescription.h"

namespace netfw {

// The host's firewall, or nothing with the reason: E_ACCESSDENIED when listing the ruleset is
// not permitted, REGDB_E_CLASSNOTREG when the program was built without libnftables or the
// host does not have it, E_FAIL for other failures.
std::optional<machine::Firewall> ReadLiveFirewall(win::HRESULT* failure);

} // namespace netfw
