// Tasks the pool tests run in their workers.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>
#include <unistd.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include "platform/core/errors.h"
#include "platform/process/task_registry.h"
#include "platform/process/worker.h"
#include "tests/platform/process/deep_frame.h"

// Set by the test executable's main before it runs as a worker.
extern bool worker_known_at_start;

namespace {

using nlohmann::json;
namespace pp = platform::process;

void pause_ms(const json& args) {
    if (args.contains("ms")) std::this_thread::sleep_for(std::chrono::milliseconds(args["ms"].get<int>()));
}

const pp::TaskRegistration echo{"echo", [](const json& args) {
                                    pause_ms(args);
                                    return json{{"pid", ::getpid()},
                                                {"value", args.value("value", json())},
                                                {"worker_known_at_start", worker_known_at_start}};
                                }};

const pp::TaskRegistration fail{"fail", [](const json& args) -> json {
                                    throw platform::ValueError(args.at("message").get<std::string>());
                                }};

const pp::TaskRegistration crash{"crash", [](const json&) -> json { std::abort(); }};

// Tells the test which process runs it, then waits to be killed.
const pp::TaskRegistration wait_for_kill{"wait_for_kill", [](const json& args) -> json {
                                             {
                                                 std::ofstream out(args.at("pid_file").get<std::string>() + ".tmp");
                                                 out << ::getpid();
                                             }
                                             const std::string path = args.at("pid_file").get<std::string>();
                                             std::rename((path + ".tmp").c_str(), path.c_str());
                                             std::this_thread::sleep_for(std::chrono::seconds(30));
                                             return json{{"pid", ::getpid()}};
                                         }};

// Writes a frame that is not CBOR on the result pipe, then replies normally.
const pp::TaskRegistration damage{"damage", [](const json&) {
                                      const std::string& handle = pp::worker_settings().at("pipe_handle");
                                      const int out = std::stoi(handle.substr(handle.find(',') + 1));
                                      const unsigned char frame[] = {3, 0, 0, 0, 0xff, 0xff, 0xff};
                                      [[maybe_unused]] auto n = ::write(out, frame, sizeof frame);
                                      return json{{"pid", ::getpid()}};
                                  }};

// Writes a frame of a megabyte of nested arrays, then replies normally.
const pp::TaskRegistration damage_deep{"damage_deep", [](const json&) {
                                           const std::string& handle = pp::worker_settings().at("pipe_handle");
                                           const int out = std::stoi(handle.substr(handle.find(',') + 1));
                                           process_test::write_all(out, process_test::deep_frame());
                                           return json{{"pid", ::getpid()}};
                                       }};

const pp::TaskRegistration settings{"settings", [](const json&) {
                                        json out = json::object();
                                        for (const auto& [key, value] : pp::worker_settings()) out[key] = value;
                                        return out;
                                    }};

// Takes memory as a run does, in many small blocks and one large one,
// writes every page of it, frees it and tells how many pages it faulted in.
// Huge pages (a host that gives them to every heap) would fault the memory
// in a few large pieces: the worker takes none, so that faults count pages.
const pp::TaskRegistration touch_memory{"touch_memory", [](const json&) {
                                            ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
                                            const auto faults = [] {
                                                rusage usage{};
                                                ::getrusage(RUSAGE_SELF, &usage);
                                                return usage.ru_minflt;
                                            };
                                            const long before = faults();
                                            {
                                                std::vector<std::vector<char>> small;
                                                for (int i = 0; i < 256; ++i) small.emplace_back(64 * 1024, 'x');
                                                std::vector<char> large(20 * 1024 * 1024, 'y');
                                                while (!small.empty()) small.pop_back();
                                            }
                                            return json{{"pid", ::getpid()}, {"faults", faults() - before}};
                                        }};

}  // namespace
