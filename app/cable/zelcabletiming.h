#pragma once

// Timing of the first-generation cable dialogue. The defaults are what the cable
// needs; tests shorten them so a silent cable does not cost 30 s per phase.
struct ZelCableTiming
{
    int dataPauseMs = 500;   // pause between a command's acknowledgement and its data
    int byteWaitMs = 2000;   // longest wait for one received byte
    int budget = 15;         // failed byte waits allowed in one receive phase
    int writeWaitMs = 3000;  // longest wait for one write to leave
};
