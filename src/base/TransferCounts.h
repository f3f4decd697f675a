#pragma once

// What a transfer sent: every block or page packet, and how many of those were repeats of a
// packet sent before (after a rejection or a missing reply).
struct TransferCounts {
    int sent = 0;
    int resent = 0;
};
