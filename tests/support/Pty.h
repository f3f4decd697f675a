#pragma once
// A pseudo-terminal pair for the link's tests on Linux: the tool's link (or, under Wine, the
// Windows link) holds the terminal side, the test keeps the master side and plays the device on it.
// POSIX only: the Windows build's tests do not include it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

struct Pty {
    int master = -1;
    std::string path; // the terminal side; empty when no pair could be made

    Pty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            path = ::ptsname(master);
    }
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    void CloseMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void Send(const std::vector<uint8_t>& bytes) const
    {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Whatever arrives within waitMs, and after each piece whatever follows it within quietMs.
    std::vector<uint8_t> Receive(int waitMs = 200, int quietMs = 20) const
    {
        std::vector<uint8_t> got;
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN)) {
            uint8_t chunk[512];
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n <= 0)
                break;
            got.insert(got.end(), chunk, chunk + n);
            waitMs = quietMs;
        }
        return got;
    }
    termios Settings() const
    {
        termios tio{};
        EXPECT_EQ(::tcgetattr(master, &tio), 0);
        return tio;
    }
};
