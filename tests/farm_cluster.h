// farm_cluster.h - a private one-node Slurm cluster for tests: munged,
// slurmctld and slurmd started in the foreground from a temporary folder, on
// ports nothing else uses, and stopped by their process ids.
//
//     OneNodeCluster cluster;
//     std::string error;
//     if (!StartCluster(cluster, 2, error)) ...   // SLURM_CONF now points at it
//     ...                                          // sbatch, squeue, capture-farm
//     StopCluster(cluster);
//
// It runs as whoever runs the test, without systemd or cgroups: processes are
// tracked by their parent ids and tasks are not bound, and there is no
// accounting, so sacct knows nothing about its jobs.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/capture_test_util.h"

struct OneNodeCluster {
    std::string dir;   // config, keys, sockets, state and logs
    std::string conf;  // the slurm.conf, also in SLURM_CONF
    std::vector<pid_t> daemons;  // in start order: munged, slurmctld, slurmd
};

namespace cluster_detail {

// A TCP port the kernel has just handed out and nobody holds.
inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// Starts a daemon in the foreground with its output going to `log`.
inline pid_t StartDaemon(const std::vector<std::string>& argv, const std::string& log) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

inline std::string ShortHostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    std::string host = name;
    return host.substr(0, host.find('.'));
}

inline std::string UserName() {
    const passwd* user = getpwuid(getuid());
    return user != nullptr ? user->pw_name : "root";
}

inline std::string Tail(const std::string& path) {
    const std::string text = ReadAll(path);
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace cluster_detail

inline void StopCluster(OneNodeCluster& cluster) {
    if (!cluster.conf.empty()) RunCommand("scancel --me");
    // Newest first: slurmd, then slurmctld, then munged.
    for (auto pid = cluster.daemons.rbegin(); pid != cluster.daemons.rend(); ++pid) {
        kill(*pid, SIGTERM);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = waitpid(*pid, &status, WNOHANG) == *pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            kill(*pid, SIGKILL);
            waitpid(*pid, &status, 0);
        }
    }
    cluster.daemons.clear();
    std::error_code ignored;
    if (!cluster.dir.empty()) std::filesystem::remove_all(cluster.dir, ignored);
    cluster.dir.clear();
}

// Starts the cluster with one node of `cpus` processors and waits (30 s at
// most) until the node takes jobs.
inline bool StartCluster(OneNodeCluster& cluster, int cpus, std::string& error) {
    using namespace cluster_detail;
    namespace fs = std::filesystem;
    std::string pattern = "/tmp/slurm-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a temporary folder";
        return false;
    }
    cluster.dir = pattern;
    // munged refuses a socket folder that not everyone may enter.
    chmod(cluster.dir.c_str(), 0755);
    const std::string d = cluster.dir;
    fs::create_directories(d + "/state");
    fs::create_directories(d + "/spool");

    std::ofstream key(d + "/munge.key", std::ios::binary);
    std::random_device random;
    for (int i = 0; i < 1024; ++i) key.put(static_cast<char>(random()));
    key.close();
    chmod((d + "/munge.key").c_str(), 0400);

    const int controllerPort = FreePort(), nodePort = FreePort();
    const std::string user = UserName();
    cluster.conf = d + "/slurm.conf";
    std::ofstream conf(cluster.conf);
    conf << "ClusterName=farmtest\n"
         << "SlurmctldHost=" << ShortHostName() << "(127.0.0.1)\n"
         << "SlurmctldPort=" << controllerPort << "\n"
         << "SlurmdPort=" << nodePort << "\n"
         << "AuthType=auth/munge\nCredType=cred/munge\n"
         << "AuthInfo=socket=" << d << "/munge.socket\n"
         << "SlurmUser=" << user << "\nSlurmdUser=" << user << "\n"
         << "StateSaveLocation=" << d << "/state\nSlurmdSpoolDir=" << d << "/spool\n"
         << "SlurmctldPidFile=" << d << "/slurmctld.pid\nSlurmdPidFile=" << d << "/slurmd.pid\n"
         << "SlurmctldLogFile=" << d << "/slurmctld.log\nSlurmdLogFile=" << d << "/slurmd.log\n"
         << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
         << "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
         << "AccountingStorageType=accounting_storage/none\nJobCompType=jobcomp/none\n"
         << "JobAcctGatherType=jobacct_gather/none\nMpiDefault=none\n"
         << "ReturnToService=2\nMailProg=/bin/true\n"
         << "NodeName=farmnode NodeAddr=127.0.0.1 CPUs=" << cpus << " State=UNKNOWN\n"
         << "PartitionName=farm Nodes=farmnode Default=YES MaxTime=INFINITE State=UP\n";
    conf.close();
    setenv("SLURM_CONF", cluster.conf.c_str(), 1);

    cluster.daemons.push_back(StartDaemon(
        {"munged", "--foreground", "--socket=" + d + "/munge.socket",
         "--key-file=" + d + "/munge.key", "--pid-file=" + d + "/munged.pid", "--log-file=" + d + "/munged.log",
         "--seed-file=" + d + "/munged.seed"},
        d + "/munged.out"));
    for (int i = 0; i < 50 && !fs::exists(d + "/munge.socket"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    cluster.daemons.push_back(
        StartDaemon({"slurmctld", "-D", "-f", cluster.conf}, d + "/slurmctld.out"));
    cluster.daemons.push_back(
        StartDaemon({"slurmd", "-D", "-N", "farmnode", "-f", cluster.conf}, d + "/slurmd.out"));

    for (int i = 0; i < 300; ++i) {
        const CommandResult node = RunCommand("sinfo --noheader --format=%t");
        if (node.exitCode == 0 && node.output.find("idle") == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error = "the node did not become idle within 30 s.\nmunged: " + Tail(d + "/munged.out") +
            "\nslurmctld: " + Tail(d + "/slurmctld.log") + "\nslurmd: " + Tail(d + "/slurmd.log");
    return false;
}
