// The kestrowa-node process itself: its log (standard error, with the time
// of day; syslog when standard error is inetd's caller socket), its standard
// streams, and whether a door program can be run at all. A log that cannot
// be written is dropped: it must never stop the calls.
#pragma once

#include <string>

namespace kw::tools {

// One log line, behind the time of day.
void Log(const std::string& line);
// A line saying why the front end cannot go on: "kestrowa-node: ...".
void Fail(const std::string& message);
bool LogGoesToSyslog();

// Descriptors 0-2 open, so no socket ever lands there (and a log line never
// goes to a caller).
void KeepStandardStreams();

// 0 when execvp would find `program`, else why not (an errno value).
int WhyNotRunnable(const std::string& program);

// inetd's caller moved off the standard streams to a descriptor of its own
// (close-on-exec), which it returns; standard input, and standard output
// when it is the same socket, become /dev/null. When standard error is that
// socket too, it becomes /dev/null and the log goes to syslog.
int TakeInetdCaller();

}  // namespace kw::tools
