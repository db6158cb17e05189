#pragma once

// Serves the device until a byte arrives on stopFd. Returns the exit status.
int runDevice(int masterFd, int stopFd);
