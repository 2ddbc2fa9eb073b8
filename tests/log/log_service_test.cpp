/*
 * Runs the log service against a real file in a test folder and compares what ends up there.
 * Records arrive either through the log command, with its argument checks, or through write, and
 * go to the file, to standard output and, by way of the pool and the main loop, to the windows as
 * events. Several tests pass a fixed clock so that whole lines can be compared. The others cover
 * start-up, permissions, several threads writing at once and a disk that is full.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <regex>
#include <thread>

#include "log_test_support.h"

namespace pivoine::testing {
namespace {

TEST_F(LogFixture, CommandWritesOneUtcLineWithWebviewAsDefaultTarget)
{
    // In POSIX notation the sign is reversed, so PIV-14 is 14 hours ahead of UTC. The zone is set
    // before the service starts and removed once the record is written.
    testing_support::set_environment("TZ", "PIV-14");
    ::tzset();
    auto service = started();
    auto answer = call(*service, "log", {{"level", 5}, {"message", "Test"}});
    testing_support::unset_environment("TZ");
    ::tzset();
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_TRUE(answer->is_null());

    auto lines = read_lines(log_file());
    ASSERT_EQ(lines.size(), 1u);
    std::smatch parts;
    // The six groups capture year, month, day, hour, minute and second. The whole line must match,
    // so the fixed target and level are checked at the same time.
    ASSERT_TRUE(std::regex_match(lines[0], parts,
                                 std::regex(R"(\[(\d{4})-(\d\d)-(\d\d)\]\[(\d\d):(\d\d):(\d\d)\]\[webview\]\[ERROR\] Test)")))
        << lines[0];
    using namespace std::chrono;
    // Calendar date and time of day are put together as UTC without consulting the time zone,
    // which makes the result comparable with the system clock.
    const sys_seconds written = sys_days{year{std::stoi(parts[1])} / std::stoi(parts[2]) / std::stoi(parts[3])} +
                                hours{std::stoi(parts[4])} + minutes{std::stoi(parts[5])} + seconds{std::stoi(parts[6])};
    // Read back as UTC, the line's time must be now; local time would be 14 hours off.
    EXPECT_LE(std::abs(static_cast<long long>(written.time_since_epoch().count() - std::time(nullptr))), 60);
    EXPECT_EQ(read_text(log_file()).back(), '\n');
}

TEST_F(LogFixture, LocationFileLineAndKeyValuesAreAcceptedButOnlyTheTargetIsWritten)
{
    // The fixed clock reads 2025-03-03 09:05:07 UTC, which makes both lines predictable to the
    // last byte.
    auto service = started([] { return std::time_t{1740992707}; });
    Json args = {{"level", 3},       {"message", "m"}, {"location", "webview::unknown"},
                 {"file", "a.ts"},   {"line", 12},     {"keyValues", {{"k", "v"}}}};
    ASSERT_TRUE(call(*service, "log", args).ok());
    // A null location counts as absent, so the record falls back to the target webview.
    ASSERT_TRUE(call(*service, "log", {{"level", 1}, {"message", "n"}, {"location", nullptr}}).ok());
    EXPECT_EQ(read_text(log_file()),
              "[2025-03-03][09:05:07][webview::unknown][INFO] m\n[2025-03-03][09:05:07][webview][TRACE] n\n");
}

TEST_F(LogFixture, RefusedArgumentsWriteNothing)
{
    struct Case {
        Json args;
        std::string error;
    };
    // Level is examined before message, which is why null arguments complain about level alone. In
    // keyValues each value has to be a string, so the pair n with 1 is refused even though a with
    // b before it is fine.
    const Case cases[] = {
        {{{"level", 6}, {"message", "x"}},
         "invalid args `level` for command `log`: invalid value: integer `6`, expected one of `1`, `2`, `3`, `4`, `5`"},
        {{{"level", 0}, {"message", "x"}},
         "invalid args `level` for command `log`: invalid value: integer `0`, expected one of `1`, `2`, `3`, `4`, `5`"},
        {{{"message", "x"}}, "invalid args `level` for command `log`: command log missing required key level"},
        {{{"level", "5"}, {"message", "x"}},
         "invalid args `level` for command `log`: invalid type: string \"5\", expected an integer"},
        {{{"level", 5}}, "invalid args `message` for command `log`: command log missing required key message"},
        {{{"level", 5}, {"message", "x"}, {"location", 3}},
         "invalid args `location` for command `log`: invalid type: integer `3`, expected a string"},
        {{{"level", 5}, {"message", "x"}, {"keyValues", {{"a", "b"}, {"n", 1}}}},
         "invalid args `keyValues` for command `log`: invalid type: integer `1`, expected a string"},
        {{{"level", 5}, {"message", "x"}, {"keyValues", "a=b"}},
         "invalid args `keyValues` for command `log`: invalid type: string \"a=b\", expected a map"},
        {nullptr, "invalid args `level` for command `log`: command log missing required key level"},
    };
    auto service = started();
    for (const auto& c : cases) {
        auto answer = call(*service, "log", c.args);
        ASSERT_FALSE(answer.ok()) << c.args.dump();
        EXPECT_EQ(answer.error().message, c.error);
    }
    // The file exists from start-up on, and after all nine refusals it must still be empty.
    EXPECT_EQ(read_text(log_file()), "");
}

TEST_F(LogFixture, UnknownCommandOfTheServiceIsNotFound)
{
    auto service = started();
    // Only the capital letter differs from the real command, so names are matched by case.
    auto answer = call(*service, "Log", {{"level", 5}, {"message", "x"}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "command Log not found");
    EXPECT_EQ(read_text(log_file()), "");
}

TEST_F(LogFixture, StartUpKeeps40000BytesAndRestartsAbove)
{
    // The two sizes sit on either side of the limit: 40000 bytes are kept and the new line is
    // appended, while with 40001 the old content is dropped and the file holds the new line alone.
    for (std::uintmax_t size : {std::uintmax_t{40000}, std::uintmax_t{40001}}) {
        std::filesystem::create_directories(m_folder);
        {
            // The inner block closes the stream, so all the bytes are in the file before the
            // service looks at its size.
            std::ofstream old(log_file(), std::ios::binary | std::ios::trunc);
            old << std::string(size, 'x');
        }
        auto service = started([] { return std::time_t{1740992707}; });
        service->write(LogLevel::Warn, "host", "again");
        const std::string line = "[2025-03-03][09:05:07][host][WARN] again\n";
        const std::string expected = size == 40000 ? std::string(40000, 'x') + line : line;
        EXPECT_EQ(read_text(log_file()), expected) << size;
    }
}

TEST_F(LogFixture, CreatesTheFolderWithItsParentsForTheUserAlone)
{
    namespace fs = std::filesystem;
#ifdef _WIN32
    GTEST_SKIP() << "folders and files on Windows take their access rules from the user's profile";
#endif
    // If the parent already existed, the test could not show that missing parents are created too.
    ASSERT_FALSE(fs::exists(m_folder.parent_path()));
    {
        auto service = started();
        EXPECT_TRUE(fs::is_regular_file(log_file()));
    }
    // The mask keeps only the permission bits, so the comparisons are exact: one extra bit for the
    // group or for others fails them.
    const auto owner_only = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    EXPECT_EQ(owner_only(m_folder), fs::perms::owner_all);
    EXPECT_EQ(owner_only(log_file()), fs::perms::owner_read | fs::perms::owner_write);

    // A folder and a file left open to others by an earlier run are closed again.
    fs::permissions(m_folder, fs::perms::all);
    fs::permissions(log_file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
    // Starting again has to tighten what is already there, not only set the access of what it
    // creates.
    auto again = started();
    EXPECT_EQ(owner_only(m_folder), fs::perms::owner_all);
    EXPECT_EQ(owner_only(log_file()), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LogFixture, StartUpFailsWhenTheFolderOrFileCannotBeMade)
{
    // A file where the folder should be.
    std::filesystem::create_directories(m_folder.parent_path());
    // The temporary stream is closed at the end of the statement and leaves a plain file at the
    // folder's path, so the folder cannot be created.
    std::ofstream(m_folder) << "in the way";
    auto blocked = make_log_service(m_events, m_pool, m_folder);
    // Failure comes back as a status with a text, which names the folder in this case and the file
    // in the next.
    auto status = blocked->initialise();
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find("log folder"), std::string::npos) << status.error().message;

    // A folder where the file should be.
    auto other = m_root / "other";
    // A folder that bears the log file's name lets the folder step succeed and makes opening the
    // file fail.
    std::filesystem::create_directories(other / "Pivoine.log");
    auto unopenable = make_log_service(m_events, m_pool, other);
    status = unopenable->initialise();
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find("Pivoine.log"), std::string::npos) << status.error().message;
}

TEST_F(LogFixture, TwoRunsOnTwoDaysAppendToOneFile)
{
    {
        // The clocks stand at 10:00 on 2 March and 08:00 on 3 March 2025, UTC. The block ends the
        // first service before the second opens the same file, and the change of day must not
        // start a new one.
        auto first = started([] { return std::time_t{1740909600}; });
        first->write(LogLevel::Info, "host", "first day");
    }
    {
        auto second = started([] { return std::time_t{1740988800}; });
        ASSERT_TRUE(call(*second, "log", {{"level", 5}, {"message", "second day"}}).ok());
    }
    EXPECT_EQ(read_text(log_file()),
              "[2025-03-02][10:00:00][host][INFO] first day\n[2025-03-03][08:00:00][webview][ERROR] second day\n");
}

TEST_F(LogFixture, ConcurrentRecordsNeverInterleave)
{
    auto service = started();
    constexpr int threads = 8;
    constexpr int records = 400;
    ::testing::internal::CaptureStdout();
    {
        // The threads are joined when the vector is destroyed at the end of the block, so every
        // record is written before the captured output is collected.
        std::vector<std::jthread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([&, t] {
                // Long messages make a torn write likely if the lock did not cover the whole line.
                const std::string filler(300, static_cast<char>('a' + t));
                // The number at the front of each message lets the check below follow the order
                // within one thread.
                for (int i = 0; i < records; ++i)
                    service->write(LogLevel::Debug, "t" + std::to_string(t), std::to_string(i) + " " + filler);
            });
    }
    std::string out = ::testing::internal::GetCapturedStdout();

    // The third group takes one letter and \3{299} asks for 299 more of the same, which makes up
    // the 300 of the filler. A letter from another thread in the middle breaks the match.
    const std::regex shape(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[t(\d)\]\[DEBUG\] (\d+) ([a-h])\3{299})");
    // An ASSERT leaves only this lambda, so a failure in the file's lines does not keep standard
    // output from being checked.
    auto check = [&](const std::vector<std::string>& lines, const char* output) {
        // Eight threads with 400 records each make 3200 lines; a lost or split record changes the
        // number.
        ASSERT_EQ(lines.size(), std::size_t(threads * records)) << output;
        std::vector<int> next(threads, 0);
        for (const auto& line : lines) {
            std::smatch parts;
            ASSERT_TRUE(std::regex_match(line, parts, shape)) << output << ": " << line.substr(0, 80);
            int t = std::stoi(parts[1]);
            EXPECT_EQ(parts[3].str()[0], 'a' + t);
            // Each thread has its own counter, since records of different threads may come in any
            // order. The counter moves on after the comparison, so the first number wanted is 0.
            EXPECT_EQ(std::stoi(parts[2]), next[t]++) << "records of one thread stay in order";
        }
    };
    check(read_lines(log_file()), "file");
    std::vector<std::string> out_lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        out_lines.push_back(line);
    check(out_lines, "stdout");
}

// Collects events in a plain vector without a lock, so deliver has to run on the thread that reads
// the vector.
class CollectingSink : public EventSink {
public:
    std::string label() const override { return "main"; }
    void deliver(const std::string& event, const Json& payload) override { events.emplace_back(event, payload); }
    std::vector<std::pair<std::string, Json>> events;
};

TEST_F(LogFixture, EveryRecordReachesTheWindowsAsAnEvent)
{
    auto sink = std::make_shared<CollectingSink>();
    m_events.add(sink);
    auto service = started();
    ASSERT_TRUE(call(*service, "log", {{"level", 5}, {"message", "Test"}, {"location", "webview::unknown"}}).ok());
    service->write(LogLevel::Info, "host", "from the host");

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // An event needs two steps to arrive: drain lets the pool finish its tasks, then
    // dispatch_pending runs what is waiting for the loop on this thread. The time limit ends the
    // loop if an event is lost, and the size check below then fails.
    while (sink->events.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        m_pool.drain();
        main_loop::dispatch_pending();
    }
    ASSERT_EQ(sink->events.size(), 2u);
    // The pool gives no order between the two tasks.
    std::vector<Json> payloads;
    for (const auto& [event, payload] : sink->events) {
        EXPECT_EQ(event, "log://log");
        payloads.push_back(payload);
    }
    // The payload holds the message and the numeric level and nothing else; the target given with
    // the command is not passed on.
    EXPECT_NE(std::find(payloads.begin(), payloads.end(), Json({{"message", "Test"}, {"level", 5}})), payloads.end());
    EXPECT_NE(std::find(payloads.begin(), payloads.end(), Json({{"message", "from the host"}, {"level", 3}})),
              payloads.end());
    // The registry belongs to the fixture, so the sink is taken out while it still exists.
    m_events.remove(sink.get());
}

TEST_F(LogFixture, FailedWriteIsReportedOnStandardErrorAndTheServiceGoesOn)
{
    // On Linux /dev/full can be opened like a file, but each write to it fails for lack of space.
    // Systems without it skip the test.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this machine";
    std::filesystem::create_directories(m_folder);
    // The link is placed where the service expects its log file, so start-up succeeds and only the
    // writing fails.
    std::filesystem::create_symlink("/dev/full", log_file());
    auto service = started([] { return std::time_t{1740992707}; });

    ::testing::internal::CaptureStderr();
    auto first = call(*service, "log", {{"level", 4}, {"message", "lost"}, {"file", "a.ts"}});
    auto second = call(*service, "log", {{"level", 4}, {"message", "lost too"}});
    std::string err = ::testing::internal::GetCapturedStderr();

    // Losing a record is not the caller's error: the command still answers null, and the trouble
    // goes to standard error.
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first->is_null());
    ASSERT_TRUE(second.ok());
    EXPECT_NE(err.find("Error performing logging.\n\tattempted to log: [2025-03-03][09:05:07][webview][WARN] lost\n"
                       "\trecord: "),
              std::string::npos)
        << err;
    // The report ends with the system's own reason for the failed write, so the cause can be read
    // without the log file.
    EXPECT_NE(err.find("\n\tlogging error: log file: No space left on device\n"), std::string::npos) << err;
    // The second record has a report of its own, which shows that one failure neither stops the
    // service nor silences later ones.
    EXPECT_NE(err.find("attempted to log: [2025-03-03][09:05:07][webview][WARN] lost too\n"), std::string::npos);
}

}  // namespace
}  // namespace pivoine::testing
