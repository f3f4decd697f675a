#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// The local time zone set for a while (POSIX form, understood by the C library on both systems),
// put back as it was when the object goes.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        if (const char* before = std::getenv("TZ"))
            m_before = before;
        Set(zone);
    }
    ~TimeZone() { Set(m_before ? m_before->c_str() : nullptr); }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    static void Set(const char* zone)
    {
#ifdef _WIN32
        ::_putenv_s("TZ", zone ? zone : "");
        ::_tzset();
#else
        if (zone)
            ::setenv("TZ", zone, 1);
        else
            ::unsetenv("TZ");
        ::tzset();
#endif
    }
    std::optional<std::string> m_before;
};
