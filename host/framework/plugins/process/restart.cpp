/*
 * Builds a shell command that polls until a process has ended and then turns into the new program.
 */
#include "restart.h"

namespace fw::plugins {

Launch relaunch_after_exit(qint64 pid, const QString& program, const QStringList& arguments) {
  // `kill -0` only tests whether the process exists; 100 rounds of 0.1 s give the limit.
  // "vyntra-restart" becomes $0 and the pid $1, so after the shift "$@" is the program and its
  // arguments.
  static const QString script = QStringLiteral(
      "pid=$1; shift; n=0; "
      "while kill -0 \"$pid\" 2>/dev/null && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done; "
      "exec \"$@\"");
  QStringList args{QStringLiteral("-c"), script, QStringLiteral("vyntra-restart"), QString::number(pid), program};
  args += arguments;
  return Launch{QStringLiteral("/bin/sh"), args};
}

}  // namespace fw::plugins
