// scene_trial.cpp - see scene_trial.h. The parent hands the request to the
// child as its standard input (a memory file, so no write of the parent's can
// block or raise SIGPIPE) and reads records from a pipe on its standard
// output: a mark as each stage of each entry point begins, then the compiled
// code or a refusal, then the end. The last mark says where a child that died
// was, and its exit status how.
#include "tools/scenes/scene_trial.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "platform/gpu.h"
#include "platform/hlsl_compile.h"
#include "tools/scenes/scene_check.h"
#include "tools/scenes/scene_file.h"

extern char** environ;

namespace {

constexpr char TRIAL_ARGUMENT[] = "--scene-trial";

// How a child that could not go on ends, besides its records.
constexpr int EXIT_OUT_OF_MEMORY = 3;
constexpr int EXIT_OUT_OF_STACK = 4;
constexpr int EXIT_OUT_OF_TIME = 5;

// The most a child's answer may hold: the code of a few entry points.
constexpr size_t ANSWER_MAX_BYTES = 64 << 20;

// Beyond the compiler's stack, untouched: a fault there is the stack running out.
constexpr size_t STACK_GUARD_BYTES = 1 << 20;

constexpr int TRIAL_PICTURE_SIDE = 16;

enum Stage : uint8_t { STAGE_NONE, STAGE_COMPILE, STAGE_DEVICE, STAGE_PIPELINE, STAGE_DRAW };
enum RecordKind : uint8_t { RECORD_STAGE = 'S', RECORD_CODE = 'C', RECORD_NOT_COMPILED = 'M', RECORD_REFUSED = 'R',
                            RECORD_DONE = 'D' };

// How often the child looks at the processor time it has taken.
constexpr auto WATCH_INTERVAL = std::chrono::milliseconds(50);

bool programTakesTrials = false;
pid_t trialParent = 0;  // in a child: the process that started it

// --- the child ---------------------------------------------------------------

struct Request {
    std::string name;
    std::string source;
    std::vector<std::string> entries;
};

bool WriteAllTo(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t wrote = write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

double SecondsOn(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// What the child's watch on processor time looks at: the compiler thread's
// clock, the entry point being compiled and that clock when it began (the
// device is made on another thread meanwhile, on time of its own).
std::atomic<clockid_t> compileClock{CLOCK_PROCESS_CPUTIME_ID};
std::atomic<bool> compiling{false};
std::atomic<double> compileBegan{0};

// A record: its kind, a stage, the entry point's index, the payload's length, the payload.
void Answer(RecordKind kind, Stage stage, uint32_t entry, const void* payload = nullptr, uint32_t bytes = 0) {
    if (kind == RECORD_STAGE && stage == STAGE_COMPILE) {
        compileBegan.store(SecondsOn(compileClock.load()));
        compiling.store(true);
    }
    uint8_t head[10] = {kind, stage};
    std::memcpy(head + 2, &entry, 4);
    std::memcpy(head + 6, &bytes, 4);
    if (!WriteAllTo(STDOUT_FILENO, head, sizeof head) || !WriteAllTo(STDOUT_FILENO, payload, bytes))
        _exit(EXIT_FAILURE);  // the parent has gone
}

void AnswerText(RecordKind kind, Stage stage, uint32_t entry, const std::string& text) {
    Answer(kind, stage, entry, text.data(), static_cast<uint32_t>(text.size()));
}

bool ReadRequest(Request& request) {
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
        if (bytes.size() > SCENE_FILE_MAX_BYTES + (1 << 16)) return false;
    }
    // Fields of a 4-byte length and their bytes: the name, the source, the entry points.
    std::vector<std::string> fields;
    for (size_t at = 0; at < bytes.size();) {
        uint32_t length = 0;
        if (bytes.size() - at < 4) return false;
        std::memcpy(&length, bytes.data() + at, 4);
        at += 4;
        if (bytes.size() - at < length) return false;
        fields.emplace_back(bytes, at, length);
        at += length;
    }
    if (fields.size() < 3) return false;
    request.name = fields[0];
    request.source = fields[1];
    request.entries.assign(fields.begin() + 2, fields.end());
    return true;
}

// The compiler's stack and the guard below it, for the fault handler.
const char* guardBegin = nullptr;
alignas(16) char signalStack[1 << 16];

void OnFault(int, siginfo_t* info, void*) {
    const char* at = static_cast<const char*>(info->si_addr);
    if (guardBegin != nullptr && at >= guardBegin && at < guardBegin + STACK_GUARD_BYTES) _exit(EXIT_OUT_OF_STACK);
    signal(SIGSEGV, SIG_DFL);  // any other fault happens again and ends the child with it
}

struct CompileWork {
    const Request* request;
    std::vector<std::vector<uint32_t>> code;
    std::vector<double> seconds;
    bool ok = false;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Compiles and checks every entry point; on the compiler's own stack.
void* CompileEntries(void* argument) {
    auto& work = *static_cast<CompileWork*>(argument);
    clockid_t clock;
    if (pthread_getcpuclockid(pthread_self(), &clock) == 0) compileClock.store(clock);
    stack_t alternate{};
    alternate.ss_sp = signalStack;
    alternate.ss_size = sizeof signalStack;
    sigaltstack(&alternate, nullptr);  // the handler cannot run on a stack that is used up
    struct CompilingEnds {
        ~CompilingEnds() { compiling.store(false); }
    } compilingEnds;
    const Request& r = *work.request;
    for (uint32_t n = 0; n < r.entries.size(); ++n) {
        const char* entry = r.entries[n].c_str();
        Answer(RECORD_STAGE, STAGE_COMPILE, n);
        std::vector<uint32_t> spirv;
        std::string messages, why;
        const auto start = std::chrono::steady_clock::now();
        const bool compiled = HlslCompile(r.source.c_str(), r.source.size() + 1, entry, "cs_5_0", false, spirv,
                                          messages, r.name.c_str());
        work.seconds.push_back(SecondsSince(start));
        if (!compiled) {
            AnswerText(RECORD_NOT_COMPILED, STAGE_COMPILE, n, messages);
            return nullptr;
        }
        if (!CheckSceneCode(reinterpret_cast<const uint8_t*>(spirv.data()), spirv.size() * sizeof(uint32_t), why)) {
            AnswerText(RECORD_REFUSED, STAGE_COMPILE, n, why);
            return nullptr;
        }
        work.code.push_back(std::move(spirv));
    }
    work.ok = true;
    return nullptr;
}

// Runs CompileEntries on a stack of SCENE_TRIAL_STACK_BYTES with a guard below it.
bool CompileOnOwnStack(CompileWork& work) {
    const size_t bytes = SCENE_TRIAL_STACK_BYTES + STACK_GUARD_BYTES;
    void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (region == MAP_FAILED) return false;
    guardBegin = static_cast<const char*>(region);
    mprotect(region, STACK_GUARD_BYTES, PROT_NONE);
    struct sigaction fault {};
    fault.sa_sigaction = OnFault;
    fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &fault, nullptr);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, static_cast<char*>(region) + STACK_GUARD_BYTES, SCENE_TRIAL_STACK_BYTES);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, CompileEntries, &work) == 0;
    pthread_attr_destroy(&attributes);
    if (started) pthread_join(thread, nullptr);
    return started;
}

void Limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    setrlimit(resource, &limit);
}

// Ends the child once it has taken more processor time than it may: an entry
// point's compile so much, the whole trial so much. The parent tells the
// stage from the last mark.
void WatchProcessorTime() {
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(WATCH_INTERVAL);
            const bool compileTooLong =
                compiling.load() && SecondsOn(compileClock.load()) - compileBegan.load() > SCENE_TRIAL_COMPILE_SECONDS;
            if (compileTooLong || SecondsOn(CLOCK_PROCESS_CPUTIME_ID) > SCENE_TRIAL_SECONDS) _exit(EXIT_OUT_OF_TIME);
        }
    }).detach();
}

// The trial's device, made while the entry points compile.
struct TrialDevice {
    Gpu* gpu = nullptr;
    std::string why;
};

// Makes the pipelines on `device` and draws each once, then sends the code.
void TryOnDevice(const CompileWork& work, const TrialDevice& device, const Request& r) {
    const std::vector<std::vector<uint32_t>>& code = work.code;
    Answer(RECORD_STAGE, STAGE_DEVICE, 0);
    if (device.gpu == nullptr) {
        AnswerText(RECORD_REFUSED, STAGE_DEVICE, 0, "no graphics device for the trial: " + device.why);
        return;
    }
    std::string why;
    FrameConstants constants{};
    constants.x = constants.y = TRIAL_PICTURE_SIDE;
    GpuSetConstants(device.gpu, constants);
    for (uint32_t n = 0; n < code.size(); ++n) {
        Answer(RECORD_STAGE, STAGE_PIPELINE, n);
        const int pipeline = GpuCreatePipeline(device.gpu, code[n].data(), code[n].size(), r.entries[n].c_str(), why);
        if (pipeline < 0) {
            AnswerText(RECORD_REFUSED, STAGE_PIPELINE, n, why);
            return;
        }
        Answer(RECORD_STAGE, STAGE_DRAW, n);
        if (!GpuDispatch(device.gpu, pipeline, 1, 1, 1, why)) {
            AnswerText(RECORD_REFUSED, STAGE_DRAW, n, "the graphics device failed: " + why);
            return;
        }
    }
    // Each code record: the seconds its compile took, then the words.
    for (uint32_t n = 0; n < code.size(); ++n) {
        std::string payload(sizeof(double), '\0');
        std::memcpy(payload.data(), &work.seconds[n], sizeof(double));
        payload.append(reinterpret_cast<const char*>(code[n].data()), code[n].size() * sizeof(uint32_t));
        AnswerText(RECORD_CODE, STAGE_NONE, n, payload);
    }
    Answer(RECORD_DONE, STAGE_NONE, 0);
}

// --- the parent --------------------------------------------------------------

void AddField(std::string& request, const std::string& field) {
    const uint32_t length = static_cast<uint32_t>(field.size());
    request.append(reinterpret_cast<const char*>(&length), 4);
    request += field;
}

// Starts the child with `request` as its standard input; `answers` gets the
// read end of its standard output. Its errors go nowhere: the answer is its records.
bool StartChild(const std::string& request, pid_t& pid, int& answers, std::string& why) {
    const int input = memfd_create("scene-trial", MFD_CLOEXEC);
    if (input < 0) return why = std::string("cannot start the trial: ") + std::strerror(errno), false;
    int pipeEnds[2];
    if (!WriteAllTo(input, request.data(), request.size()) || lseek(input, 0, SEEK_SET) != 0 ||
        pipe2(pipeEnds, O_CLOEXEC) != 0) {
        why = std::string("cannot start the trial: ") + std::strerror(errno);
        close(input);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // Every signal at its default and none blocked, whatever the parent's thread
    // has; a process group of its own, so that Ctrl-C reaches the tool, which
    // then ends, and the child with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::string parent = std::to_string(getpid());
    char program[] = "scene-trial", argument[sizeof TRIAL_ARGUMENT];
    std::memcpy(argument, TRIAL_ARGUMENT, sizeof TRIAL_ARGUMENT);
    char* argv[] = {program, argument, parent.data(), nullptr};
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(input);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return why = std::string("cannot start the trial: ") + std::strerror(spawned), false;
    }
    answers = pipeEnds[0];
    return true;
}

// Reads the child's answer to its end; kills a child that takes longer than the wall-clock limit.
std::string ReadAnswer(pid_t pid, int answers, bool& timedOut) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(SCENE_TRIAL_WALL_SECONDS);
    char buffer[1 << 16];
    for (;;) {
        pollfd ready{answers, POLLIN, 0};
        const int polled = poll(&ready, 1, 200);
        if (polled == 0 || (polled < 0 && errno == EINTR)) {
            if (!timedOut && std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                timedOut = true;
            }
            continue;
        }
        const ssize_t got = read(answers, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (bytes.size() < ANSWER_MAX_BYTES) bytes.append(buffer, static_cast<size_t>(got));
    }
    close(answers);
    return bytes;
}

const char* StageText(Stage stage) {
    switch (stage) {
        case STAGE_COMPILE: return "compiling it";
        case STAGE_DEVICE: return "making the trial's graphics device";
        case STAGE_PIPELINE: return "making its pipeline";
        case STAGE_DRAW: return "drawing it on a 16x16 picture";
        default: return "starting";
    }
}

// Why a child that sent no refusal ended as it did, during `stage`.
std::string HowItEnded(int status, bool timedOut, Stage stage) {
    const std::string during = StageText(stage);
    if (timedOut) return during + " took more than " + std::to_string(SCENE_TRIAL_WALL_SECONDS) + " s";
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
            case EXIT_OUT_OF_STACK: return "the compiler ran out of stack: an expression or a block nests too deeply";
            case EXIT_OUT_OF_MEMORY:
                return during + " took more than " + std::to_string(SCENE_TRIAL_MEMORY_BYTES >> 20) +
                       " MiB of memory";
            case EXIT_OUT_OF_TIME:
                if (stage == STAGE_COMPILE)
                    return during + " took more than " + std::to_string(SCENE_TRIAL_COMPILE_SECONDS) +
                           " s of processor time (the built-in scenes take a tenth of a second)";
                return during + " took the trial past " + std::to_string(SCENE_TRIAL_SECONDS) +
                       " s of processor time";
            default: return "the trial ended with status " + std::to_string(WEXITSTATUS(status)) + " while " + during;
        }
    }
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    const char* name = sigabbrev_np(signal);
    const std::string by = name != nullptr ? std::string(" (SIG") + name + ")" : "";
    if (stage == STAGE_COMPILE) return "the compiler crashed" + by;
    if (stage == STAGE_NONE) return "the trial ended" + by + " while " + during;
    return "the graphics driver crashed" + by + " " + during;
}

// Reads the child's records into `trial`; true when it sent every entry point's code and its end.
bool ReadRecords(const std::string& bytes, const std::vector<std::string>& entries, int status, bool timedOut,
                 SceneTrial& trial) {
    Stage stage = STAGE_NONE;
    uint32_t entry = 0;
    bool done = false;
    trial.code.assign(entries.size(), {});
    trial.compileSeconds.assign(entries.size(), 0.0);
    for (size_t at = 0; bytes.size() - at >= 10;) {
        const auto kind = static_cast<RecordKind>(bytes[at]);
        const auto recordStage = static_cast<Stage>(bytes[at + 1]);
        uint32_t index = 0, length = 0;
        std::memcpy(&index, bytes.data() + at + 2, 4);
        std::memcpy(&length, bytes.data() + at + 6, 4);
        at += 10;
        if (bytes.size() - at < length || index >= entries.size()) break;  // cut off as the child died
        const std::string payload = bytes.substr(at, length);
        at += length;
        switch (kind) {
            case RECORD_STAGE:
                stage = recordStage;
                entry = index;
                break;
            case RECORD_CODE:
                if (length < sizeof(double)) break;
                std::memcpy(&trial.compileSeconds[index], payload.data(), sizeof(double));
                trial.code[index].resize((length - sizeof(double)) / sizeof(uint32_t));
                std::memcpy(trial.code[index].data(), payload.data() + sizeof(double),
                            trial.code[index].size() * sizeof(uint32_t));
                break;
            case RECORD_NOT_COMPILED:
                trial.entry = entries[index];
                trial.messages = payload;
                if (trial.messages.empty()) trial.why = "it does not compile, and the compiler says nothing";
                return false;
            case RECORD_REFUSED:
                trial.entry = recordStage == STAGE_DEVICE ? "" : entries[index];
                trial.why = payload;
                return false;
            case RECORD_DONE: done = true; break;
        }
    }
    if (done && WIFEXITED(status) && WEXITSTATUS(status) == EXIT_SUCCESS) return true;
    trial.entry = stage == STAGE_DEVICE || stage == STAGE_NONE ? "" : entries[entry];
    trial.why = HowItEnded(status, timedOut, stage);
    return false;
}

}  // namespace

bool IsSceneTrial(int argc, const char* const* argv) {
    programTakesTrials = true;
    if (argc != 3 || std::strcmp(argv[1], TRIAL_ARGUMENT) != 0) return false;
    trialParent = static_cast<pid_t>(std::strtol(argv[2], nullptr, 10));
    return true;
}

int RunSceneTrial() {
    // Ends with the parent's thread, whatever ends it; a parent already gone
    // (the trial's argument is its process id) leaves nothing to answer.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != trialParent) return EXIT_FAILURE;
    Limit(RLIMIT_CORE, 0, 0);
    Limit(RLIMIT_DATA, SCENE_TRIAL_MEMORY_BYTES, SCENE_TRIAL_MEMORY_BYTES);
    std::set_new_handler([] { _exit(EXIT_OUT_OF_MEMORY); });
    Request request;
    if (!ReadRequest(request)) return EXIT_FAILURE;
    // The watch ends the child in time; the kernel's limit, should the watch not run.
    Limit(RLIMIT_CPU, SCENE_TRIAL_SECONDS + 5, SCENE_TRIAL_SECONDS + 5);
    WatchProcessorTime();
    // One rasterising thread is enough for one 16x16 tile, and keeps the memory the CPU driver takes in bounds.
    setenv("LP_NUM_THREADS", "1", 0);
    TrialDevice device;
    std::thread making([&device] {
        device.gpu = GpuCreate(GpuDesc{TRIAL_PICTURE_SIDE, TRIAL_PICTURE_SIDE, nullptr, false}, device.why);
    });
    CompileWork work;
    work.request = &request;
    const bool started = CompileOnOwnStack(work);
    if (started && work.ok) {  // else refused, with its record
        making.join();
        TryOnDevice(work, device, request);
    } else {
        making.detach();
    }
    // Whatever the device and the threads are doing goes with the process.
    _exit(started ? EXIT_SUCCESS : EXIT_FAILURE);
}

bool TryScenes(const std::string& source, const std::string& name, const std::vector<std::string>& entries,
               SceneTrial& trial) {
    trial = SceneTrial{};
    if (!programTakesTrials) {
        trial.why = "this program cannot try scene files (its main does not call IsSceneTrial)";
        return false;
    }
    std::string request;
    AddField(request, name);
    AddField(request, source);
    for (const std::string& entry : entries) AddField(request, entry);
    pid_t pid = 0;
    int answers = -1;
    if (!StartChild(request, pid, answers, trial.why)) return false;
    bool timedOut = false;
    const std::string bytes = ReadAnswer(pid, answers, timedOut);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ReadRecords(bytes, entries, status, timedOut, trial);
}
