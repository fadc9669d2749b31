/*
 * Starts a program by path with fork and execv, joining its standard input and output to two pipes
 * wrapped as stdio streams; send writes a line and flushes, line reads one back, ask does both.
 * wait reaps the child and clears pid_, so the destructor only kills a child still recorded.
 */
#pragma once
// A child process with its standard input and output on pipes, driven line by line.
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace jtagtest {

class Child
{
public:
    Child(const std::vector<std::string> &argv)
    {
        int in[2], out[2];
        // If a pipe cannot be made, pid_ stays -1 and both streams stay null, so line() answers
        // <eof>.
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        pid_ = ::fork();
        // In the child, the pipe ends become standard input and output, argv[0] is the path given
        // to execv, and exit status 127 means execv failed.
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char *> args;
            for (const auto &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(out[0], "r");
    }
    ~Child()
    {
        if (to_)
            std::fclose(to_);
        if (from_)
            std::fclose(from_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void send(const std::string &line)
    {
        std::fputs((line + "\n").c_str(), to_);
        std::fflush(to_);
    }
    std::string line()
    {
        char buf[4096];
        // A line longer than the buffer comes back in pieces; end of stream gives <eof>.
        if (!from_ || !std::fgets(buf, sizeof buf, from_))
            return "<eof>";
        std::string s(buf);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    std::string ask(const std::string &command)
    {
        send(command);
        return line();
    }
    // Waits for the process to end; its exit status.
    int wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Cleared so the destructor does not signal a process already reaped; a child ended by a
        // signal gives -1.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void kill()
    {
        ::kill(pid_, SIGKILL);
        wait();
    }
    // Asks the process to end (SIGTERM); its exit status.
    int terminate()
    {
        ::kill(pid_, SIGTERM);
        return wait();
    }

private:
    pid_t pid_ = -1;
    FILE *to_ = nullptr;
    FILE *from_ = nullptr;
};

} // namespace jtagtest
