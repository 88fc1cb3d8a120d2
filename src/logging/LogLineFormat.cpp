/*
 * Builds the text of a log line by hand and supplies the thread id and time stamp that go into it.
 * FormatLine reads the attributes from a record, writes the prefix into a stack buffer through the
 * Put helpers, then streams a wide message through EncodeUtf8, handing the buffer over when it
 * fills. The date text, the local time of the current second and the thread id change rarely and
 * are cached per thread, so these caches need no lock. No newline is added to the line here.
 */
#include "logging/LogLineFormat.h"

#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <ctime>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/date_time/posix_time/time_formatters.hpp>
#include <boost/log/attributes/attribute_value_impl.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/detail/default_attribute_names.hpp>
#include <boost/log/trivial.hpp>

namespace logline {

namespace {

namespace names = boost::log::aux::default_attribute_names;
using boost::log::trivial::severity_level;

// Fills the field from its last digit backwards, padding with zeros: 7 at width 2 gives "07".
// Digits beyond the width are lost and no terminator is written; the result points just past the
// field, so calls can be chained.
char* PutDigits(char* at, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

char* PutHex(char* at, std::uint32_t value) {
    static const char kDigits[] = "0123456789abcdef";
    *at++ = '0';
    *at++ = 'x';
    // Eight digits from the top four bits down, leading zeros included, so the text is 10
    // characters long: 4660 gives 0x00001234.
    for (int shift = 28; shift >= 0; shift -= 4) {
        *at++ = kDigits[(value >> shift) & 0xF];
    }
    return at;
}

// "2024-05-01 10:22:33.123456". The date part is kept per thread until the day changes.
char* PutTimeStamp(char* at, const boost::posix_time::ptime& time) {
    thread_local long cachedDay = -1;
    // Ten characters of date and the space after it, without a terminator; the copy below relies
    // on this exact size.
    thread_local char cachedDate[11];
    const auto date = time.date();
    const long dayNumber = static_cast<long>(date.day_number());
    if (dayNumber != cachedDay) {
        const auto ymd = date.year_month_day();
        char* d = PutDigits(cachedDate, static_cast<unsigned>(ymd.year), 4);
        *d++ = '-';
        d = PutDigits(d, static_cast<unsigned>(ymd.month), 2);
        *d++ = '-';
        d = PutDigits(d, static_cast<unsigned>(ymd.day), 2);
        *d = ' ';
        cachedDay = dayNumber;
    }
    std::memcpy(at, cachedDate, sizeof cachedDate);
    at += sizeof cachedDate;
    const auto day = time.time_of_day();
    at = PutDigits(at, static_cast<unsigned>(day.hours()), 2);
    *at++ = ':';
    at = PutDigits(at, static_cast<unsigned>(day.minutes()), 2);
    *at++ = ':';
    at = PutDigits(at, static_cast<unsigned>(day.seconds()), 2);
    *at++ = '.';
    return PutDigits(at, static_cast<unsigned>(day.fractional_seconds() % 1000000), 6);
}

// Encodes the front of `text` as UTF-8 into `out` (room for at least 4 bytes) and drops what it
// encoded from `text`. Characters that are not Unicode scalar values become U+FFFD.
std::size_t EncodeUtf8(std::wstring_view& text, char* out, std::size_t room) {
    std::size_t n = 0;
    std::size_t i = 0;
    // Runs of ASCII, the usual text, eight characters at a time.
    while (i + 8 <= text.size() && n + 8 <= room) {
#if defined(__SSE2__)
        if constexpr (sizeof(wchar_t) == 4) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 4));
            // Gathers the bits above the low seven from all eight characters; a lane that is not
            // zero means a character outside ASCII.
            const __m128i above = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi32(~0x7F));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(above, _mm_setzero_si128())) != 0xFFFF) {
                // Ends the fast loop for the rest of this call; the loop below takes over from i,
                // including any later ASCII.
                break;
            }
            // The packing saturates, but values below 0x80 pass through both steps unchanged.
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128());
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), bytes);
            i += 8;
            n += 8;
            continue;
        }
#endif
        std::uint32_t any = 0;
        for (int k = 0; k < 8; ++k) {
            any |= static_cast<std::uint32_t>(text[i + k]);
        }
        if (any >= 0x80) {
            break;
        }
        for (int k = 0; k < 8; ++k) {
            out[n + k] = static_cast<char>(text[i + k]);
        }
        i += 8;
        n += 8;
    }
    // Needs four free bytes, the longest encoding, before each character, so none is split between
    // two buffers.
    for (; i < text.size() && n + 4 <= room; ++i) {
        auto v = static_cast<std::uint32_t>(text[i]);
        if (v < 0x80) {
            out[n++] = static_cast<char>(v);
            continue;
        }
        if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
            v = 0xFFFD;
        }
        if (v < 0x800) {
            out[n++] = static_cast<char>(0xC0 | (v >> 6));
        } else if (v < 0x10000) {
            out[n++] = static_cast<char>(0xE0 | (v >> 12));
            out[n++] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        } else {
            out[n++] = static_cast<char>(0xF0 | (v >> 18));
            out[n++] = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
            out[n++] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        }
        // The last byte, common to the two, three and four byte forms, carries the low six bits:
        // U+00E9 becomes 0xC3 from the first branch above and 0xA9 here.
        out[n++] = static_cast<char>(0x80 | (v & 0x3F));
    }
    text.remove_prefix(i);
    return n;
}

} // namespace

std::ostream& operator<<(std::ostream& out, KernelThreadId tid) {
    // Holds exactly the ten characters PutHex writes, with no terminator, hence the write with a
    // length.
    char text[10];
    PutHex(text, tid.id);
    return out.write(text, sizeof text);
}

KernelThreadId CurrentKernelThreadId() {
    thread_local const KernelThreadId tid{static_cast<std::uint32_t>(::gettid())};
    return tid;
}

namespace {

class ThreadIdAttribute : public boost::log::attribute::impl {
public:
    boost::log::attribute_value get_value() override {
        // Shared by every record of the thread instead of a new value per record.
        thread_local const boost::log::attribute_value value =
            boost::log::attributes::make_attribute_value(CurrentKernelThreadId());
        return value;
    }
};

} // namespace

boost::log::attribute MakeThreadIdAttribute() {
    // The attribute takes ownership of the raw pointer.
    return boost::log::attribute(new ThreadIdAttribute());
}

boost::posix_time::ptime LocalTimeStamp() {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    thread_local time_t cachedSecond = -1;
    thread_local boost::posix_time::ptime cachedBase;
    // The time zone conversion is repeated when the second changes; within the same second just
    // the microseconds are added to the cached base.
    if (now.tv_sec != cachedSecond) {
        tm local{};
        ::localtime_r(&now.tv_sec, &local);
        cachedBase = boost::posix_time::ptime(
            boost::gregorian::date(static_cast<unsigned short>(local.tm_year + 1900),
                                   static_cast<unsigned short>(local.tm_mon + 1),
                                   static_cast<unsigned short>(local.tm_mday)),
            boost::posix_time::time_duration(local.tm_hour, local.tm_min, local.tm_sec));
        cachedSecond = now.tv_sec;
    }
    return cachedBase + boost::posix_time::microseconds(now.tv_usec);
}

void FormatLine(const boost::log::record_view& record, boost::log::formatting_ostream& out) {
    static const boost::log::attribute_name timeStamp = names::timestamp();
    static const boost::log::attribute_name threadId = names::thread_id();
    static const boost::log::attribute_name severity = names::severity();
    static const boost::log::attribute_name message = names::message();

    // The line is put together in one buffer and handed over when it is full or done; the part
    // before the message always fits.
    char buffer[1024];
    char* at = buffer;
    // Must run before anything is written to out directly, or the buffered front of the line would
    // come after it.
    auto handOver = [&] {
        out.write(buffer, at - buffer);
        at = buffer;
    };
    *at++ = '[';
    // A missing attribute leaves its brackets empty.
    if (const auto time = boost::log::extract<boost::posix_time::ptime>(timeStamp, record)) {
        // Special values such as not-a-date-time have no calendar fields to print as digits.
        if (time->is_special()) {
            handOver();
            out << boost::posix_time::to_simple_string(*time);
        } else {
            at = PutTimeStamp(at, *time);
        }
    }
    *at++ = ']';
    *at++ = ' ';
    *at++ = '[';
    if (const auto tid = boost::log::extract<KernelThreadId>(threadId, record)) {
        at = PutHex(at, tid->id);
    }
    *at++ = ']';
    *at++ = ' ';
    *at++ = '[';
    if (const auto level = boost::log::extract<severity_level>(severity, record)) {
        if (const char* name = boost::log::trivial::to_string(*level)) {
            for (; *name != '\0'; ++name) {
                *at++ = *name;
            }
        } else {
            handOver();
            out << static_cast<int>(*level);
        }
    }
    *at++ = ']';
    *at++ = ' ';
    *at++ = ':';
    *at++ = ' ';

    if (const auto wide = boost::log::extract<std::wstring>(message, record)) {
        std::wstring_view rest = *wide;
        while (!rest.empty()) {
            // With 26 characters of time stamp, 10 of thread id and the name "warning", the prefix
            // takes 54 bytes and leaves 970 for the first part. After a hand-over the whole buffer
            // is free again, so each pass encodes at least one character and the loop ends.
            at += EncodeUtf8(rest, at, static_cast<std::size_t>(buffer + sizeof buffer - at));
            if (!rest.empty()) {
                handOver();
            }
        }
        // Sends the last part, or just the prefix when the message is empty.
        handOver();
    } else if (const auto narrow = boost::log::extract<std::string>(message, record)) {
        handOver();
        out.write(narrow->data(), static_cast<std::streamsize>(narrow->size()));
    } else {
        handOver();
    }
}

} // namespace logline
