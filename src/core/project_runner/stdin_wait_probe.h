#pragma once
// Tells whether a running shell, or anything it started, sits waiting to
// read the standard input the shell was given: a `read x` or an input()
// that printed no prompt shows nothing else to go by.
//
// On Linux the probe asks the process table under /proc: a process of the
// tree that sleeps in read() on the pipe the shell had as its standard
// input waits for a line. A program that waits in poll() or select()
// instead, a system that hides /proc, and other systems give no answer
// (reading() stays false); the output is then all there is to go by.
#include <QByteArray>
#include <QtGlobal>

class StdinWaitProbe
{
public:
    // `root_pid` must have its standard input still open when built (right
    // after the start).
    explicit StdinWaitProbe(qint64 root_pid);

    // False when the system gives no way to tell.
    bool available() const { return !stdin_pipe_.isEmpty(); }
    // Some process of the tree sleeps in a read of that input now.
    bool reading() const;

private:
    qint64 root_pid_;
    // What /proc shows the shell's standard input as ("pipe:[4242]").
    QByteArray stdin_pipe_;
};
