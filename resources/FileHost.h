#pragma once

#include "core/Types.h"

template <class T>
class Array;

// The client of a file host: another process, running as the same user, that serves files over
// a local socket before the file layer looks at the local file system. Nothing connects one
// unless a caller does; without a host every query answers kNotServed.
//
// Wire form, each message framed by a 32-bit little-endian byte count: a request is one command
// byte and the full path with its terminating zero; a reply is a 32-bit little-endian status
// and, for status 0, the command's data. Any failure ends the use of the host for the rest of
// the run. Calls from several threads are serialised.
namespace FileHost
{
enum Result : u32
{
    kServed = 0,    // status 0: the data is the answer
    kMissing = 1,   // a status other than 0 and 1: the file does not exist; look no further
    kNotServed = 2, // status 1, or no host: use the local file system
    kFailed = 3,    // the transport failed or the reply was malformed; the host is given up
};

enum Command : u8
{
    kGetFileTime = 0, // data: exactly 8 bytes, a 64-bit file time
    kReadFile = 1,    // data: the whole file
};

// Connects to the host's socket and installs it; false (and nothing installed) when the socket
// cannot be reached or its peer runs as another user.
bool Connect(const char* socketPath);
// Closes the connection; later queries answer kNotServed.
void Disconnect();
// A host is installed and not given up.
bool IsConnected();

// One request and its reply; data (when given) receives the reply's data on kServed.
Result Transact(u8 command, const char* path, u32 location, Array<u8>* data);
Result GetFileTime(const char* path, u32 location, u64& time);
// Reads the file at the data root; with addTerminator one zero byte follows the data.
Result ReadFile(const char* path, Array<u8>& bytes, bool addTerminator);
// The whole file and a zero byte after it: from the host when it serves the file, else opened
// at the location. False when the file does not exist (for the host or locally) or cannot be read.
bool ReadText(const char* path, u32 location, Array<u8>& bytes);
} // namespace FileHost
