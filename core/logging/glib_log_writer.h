// Routes the warnings and errors of GLib, GDK, GTK and every other library that logs
// through GLib into the application log. GTK and GDK log through GLib's structured
// logging, which reaches only the process's one log writer, so the application log
// hooks in there: each warning, critical or error is logged as a UI error (with the
// stack that raised a critical or error) and then handed on to GLib's default writer,
// which prints it on the console as before.
#pragma once

namespace peltrix::logging {

// Installs the writer for the whole process; later calls do nothing. GLib allows one
// writer per process, so only the program's core calls this.
void installGLibLogWriter();

}  // namespace peltrix::logging
