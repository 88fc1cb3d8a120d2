#pragma once
// The text of one log line: "[%TimeStamp%] [%ThreadID%] [%Severity%] : %Message%" with the time
// as "YYYY-MM-DD HH:MM:SS.ffffff", the thread as 0x and eight lower-case hex digits of its
// kernel id, the severity by name and the message as UTF-8. Written by hand rather than through
// a parsed format string, which costs more than the file write it precedes.

#include <cstdint>
#include <ostream>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/log/attributes/attribute.hpp>
#include <boost/log/core/record_view.hpp>
#include <boost/log/utility/formatting_ostream.hpp>

namespace logline {

// The value of the "ThreadID" attribute.
struct KernelThreadId {
    std::uint32_t id = 0;
};

std::ostream& operator<<(std::ostream& out, KernelThreadId tid);

// The calling thread's kernel id (cached per thread).
KernelThreadId CurrentKernelThreadId();

// The "ThreadID" attribute: the calling thread's KernelThreadId, made once per thread.
boost::log::attribute MakeThreadIdAttribute();

// The local time now, with microseconds, as Boost.Log's local clock gives it; the calendar
// breakdown is made once per second and thread.
boost::posix_time::ptime LocalTimeStamp();

// Formats one record; an attribute that is missing leaves its place empty. Message characters
// that are not Unicode scalar values become U+FFFD.
void FormatLine(const boost::log::record_view& record, boost::log::formatting_ostream& out);

} // namespace logline
