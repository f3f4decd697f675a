#pragma once

// What a transfer sent: every block or page packet whose write to the link succeeded, and how many
// of those were repeats of a packet sent before (after a rejection or a missing reply). A packet
// whose write failed did not go out and is not counted.
struct TransferCounts {
    int sent = 0;
    int resent = 0;
};
