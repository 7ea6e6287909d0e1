/*
 * Tests the download of a signed installer from a local server, and the install and download
 * commands as page script reaches them. The download fixture makes a pseudo-random installer once,
 * serves it in several ways and runs download_installer, keeping both the resulting file and the
 * events reported on the way. An installer's folder lasts as long as the object that owns it, so a
 * check that the temporary folder is empty has to come after successful outcomes are released. The
 * command test needs no server: it puts resources into the app's table and checks which ids the
 * commands accept.
 */
#include "common/base64.hpp"
#include "common/text.hpp"
#include "platform/error.hpp"
#include "services/updater/download.hpp"
#include "services/updater/installer.hpp"
#include "services/updater/updater.hpp"
#include "shell/app.hpp"
#include "tests/unit/config/test_context.hpp"
#include "tests/unit/minisign_tool.hpp"
#include "tests/unit/services/updater_app_harness.hpp"
#include "tests/unit/services/updater_test_server.hpp"
#include "tests/unit/temp_folder.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sodium.h>

namespace kovel::services::updater {
namespace {

using ScratchFolder = testing::TempFolder;

// Goes through platform::os_error so that the wording follows the platform and is not spelled out
// here. It has to be declared before the shared cases are included for them to use it.
Error missing_folder_error() {
    return platform::os_error(ENOENT);
}

} // namespace
} // namespace kovel::services::updater

// The cases that hold on both sides.
#include "tests/shared/updater_installer_cases.hpp"

namespace kovel::services::updater {
namespace {

using json = nlohmann::json;

// A minisign key pair made with libsodium, which signs in either algorithm: "ED" (the BLAKE2b-512 digest
// of the data, what minisign writes by default) or legacy "Ed" (the data itself).
class SodiumSigner {
public:
    SodiumSigner() {
        // libsodium has to be initialised before its other functions are used, so this comes ahead
        // of making the keys.
        ensure_sodium_initialized();
        crypto_sign_keypair(public_key_.data(), secret_key_.data());
        // A minisign public key is two letters, an 8-byte key id and the 32-byte key, 42 bytes
        // before base64. The letters are "Ed" for both algorithms; the signature's own letters
        // tell them apart.
        Bytes blob = {'E', 'd'};
        blob.insert(blob.end(), key_id_.begin(), key_id_.end());
        blob.insert(blob.end(), public_key_.begin(), public_key_.end());
        public_key_file_ = testing::encode_text("untrusted comment: test key\n" + base64_encode(blob) + "\n");
    }
    const std::string& public_key() const { return public_key_file_; }

    // Signs twice, as the format asks: first the data or its digest, then that signature together
    // with the trusted comment, which ties the comment to the signature. The result has four
    // lines: untrusted comment, signature, trusted comment and second signature.
    std::string sign(std::span<const std::uint8_t> data, bool prehashed) const {
        // 64 bytes, the longest BLAKE2b digest. It is declared outside the branch because message
        // may still point into it when the signature is made.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
        std::span<const std::uint8_t> message = data;
        if (prehashed) {
            crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
            message = digest;
        }
        std::array<std::uint8_t, crypto_sign_BYTES> signature;
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key_.data());
        const std::string trusted = "timestamp:0\tfile:installer";
        // What gets signed is the 64 signature bytes followed by the comment's text, without the
        // "trusted comment: " label or the newline. The same string is written out below, since
        // any difference would make the second signature fail.
        Bytes global_message(signature.begin(), signature.end());
        global_message.insert(global_message.end(), trusted.begin(), trusted.end());
        std::array<std::uint8_t, crypto_sign_BYTES> global;
        crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                             secret_key_.data());
        // The second letter tells the verifier whether to hash the data first. With the key id and
        // the signature, the blob is 2 + 8 + 64 = 74 bytes.
        Bytes blob = {'E', std::uint8_t(prehashed ? 'D' : 'd')};
        blob.insert(blob.end(), key_id_.begin(), key_id_.end());
        blob.insert(blob.end(), signature.begin(), signature.end());
        return testing::encode_text("untrusted comment: test\n" + base64_encode(blob) +
                                    "\ntrusted comment: " + trusted + "\n" +
                                    base64_encode(Bytes(global.begin(), global.end())) + "\n");
    }

private:
    // Written into the public key and into the signatures alike, because a verifier uses it to
    // match one with the other.
    std::array<std::uint8_t, 8> key_id_ = {8, 7, 6, 5, 4, 3, 2, 1};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_;
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_;
    std::string public_key_file_;
};

// Downloads from a local server, signed with a key made for the test.
class UpdaterDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        signer_ = new testing::MinisignSigner();
        // A fixed seed gives the same 300,000 bytes on every run, and unsigned arithmetic may
        // wrap. From 7 the state becomes 3429651764, whose bits 16 to 23 give the first byte, 108.
        // The lowest bits are left out because in a generator of this kind they repeat after a few
        // steps.
        for (std::uint32_t i = 0, state = 7; i < 300'000; ++i) {
            state = state * 1103515245 + 12345;
            installer_.push_back(static_cast<std::uint8_t>(state >> 16));
        }
        // The same bytes are served whole, without a stated length and cut off before the end, so
        // the tests on these routes differ in the transfer and not in the contents.
        json routes = {
            {"/installer", {{"body_base64", base64_encode(installer_)}}},
            {"/empty", {{"body", ""}}},
            {"/unknown-length", {{"body_base64", base64_encode(installer_)}, {"no_length", true}}},
            {"/cut-short", {{"body_base64", base64_encode(installer_)}, {"truncated", true}}},
            {"/missing", {{"status", 404}}},
        };
        server_ = new testing::UpdaterTestServer(routes);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete signer_;
    }
    void SetUp() override {
        // A fatal failure in SetUp skips the test's body, so a signer that is not usable is
        // reported here and not as a string of signature errors.
        ASSERT_EQ(signer_->problem(), "");
        server_->take_requests();
    }

    struct Outcome {
        // Owns the downloaded file, so its folder stays on disk until the Outcome is destroyed or
        // this member is replaced.
        Result<std::unique_ptr<InstallerFile>> file;
        std::vector<json> events;
        // The file's contents, or the error.
        std::string contents() const {
            return file ? testing::read_file((*file)->path()) : "error: " + file.error().message;
        }
    };

    // The product name and version are fixed because they become part of the folder name a test
    // looks for. An empty public_key stands for the suite's own signer, and insecure transport is
    // allowed by default because the test server is reached over plain http.
    Outcome download(const std::string& url, std::string signature, HttpHeaders headers = {},
                     std::string public_key = "", bool allow_insecure_transport = true) {
        UpdateResource update;
        update.download_url = *Url::parse(url);
        update.signature = std::move(signature);
        update.product_name = "Kovel Connect";
        update.version = *SemVer::parse("1.0.5");
        DownloadOptions options;
        options.headers = std::move(headers);
        options.timeout = std::chrono::seconds(10);
        options.allow_insecure_transport = allow_insecure_transport;
        options.temporary_folder = temp_.path();
        std::vector<json> events;
        auto file =
            download_installer(update, options, public_key.empty() ? signer_->public_key() : public_key,
                               [&](const json& event) { events.push_back(event); });
        return {std::move(file), std::move(events)};
    }
    // Signs signed_data, not what the path serves. Passing other bytes than the served ones is how
    // a test gets a well-formed signature that does not fit the download.
    Outcome download_path(const std::string& path, std::span<const std::uint8_t> signed_data,
                          HttpHeaders headers = {}) {
        return download(server_->url(path), signer_->sign(signed_data), std::move(headers));
    }

    static std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    static inline testing::MinisignSigner* signer_ = nullptr;
    static inline testing::UpdaterTestServer* server_ = nullptr;
    static inline Bytes installer_;
    ScratchFolder temp_{"kovel-download-temp"};
};

TEST_F(UpdaterDownload, ReportsProgressAndKeepsTheVerifiedInstallerInAFolderOfItsOwn) {
    auto outcome = download_path("/installer", installer_,
                                 {{"accept", "text/html"},
                                  {"Authorization", "Bearer t"},
                                  {"X-A", "1"},
                                  {"x-a", "2"},
                                  {"ACCEPT", "*/*"}});
    // The names refer to outcome's own members, so assigning to file further down releases the
    // installer that outcome holds.
    auto& [file, events] = outcome;
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_TRUE(outcome.contents() == text(installer_));
    EXPECT_EQ((*file)->size(), installer_.size());
    EXPECT_EQ((*file)->folder().parent_path(), temp_.path());
    EXPECT_TRUE((*file)->folder().filename().string().starts_with("Kovel Connect-1.0.5-updater-"))
        << (*file)->folder();
    // The least a download with a body reports: Started, one Progress and Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), json({{"event", "Started"}, {"data", {{"contentLength", installer_.size()}}}}));
    EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
    std::uint64_t received = 0;
    // Skips the first and last events; those between must all be Progress, and their lengths must
    // add up to the 300,000 bytes served.
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "Progress");
        received += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(received, installer_.size());

    auto request = server_->take_requests().back();
    std::vector<std::pair<std::string, std::string>> sent;
    for (const auto& header : request["headers"])
        sent.emplace_back(header[0], header[1]);
    auto has = [&](std::string name, std::string value) {
        return std::ranges::find(sent, std::pair{name, value}) != sent.end();
    };
    // Header names do not depend on case, so "accept" and "ACCEPT" are counted together; comparing
    // exact names would miss one that was sent along by mistake.
    EXPECT_EQ(std::ranges::count_if(
                  sent, [](const auto& h) { return equals_ignoring_ascii_case(h.first, "Accept"); }),
              1)
        << request["headers"]; // every Accept the page gave is replaced
    EXPECT_TRUE(has("accept", "application/octet-stream")) << request["headers"];
    EXPECT_TRUE(has("Authorization", "Bearer t"));
    EXPECT_TRUE(has("X-A", "1") && has("x-a", "2")) << request["headers"]; // repeated names stay
    EXPECT_TRUE(has("User-Agent", std::string(kUserAgent)));

    // The folder goes with the installer.
    const fs::path folder = (*file)->folder();
    // Putting an error in its place destroys the installer. The folder's path was copied
    // beforehand because it cannot be asked for afterwards.
    file = make_error("released");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(entries_of(temp_.path()).empty());
}

TEST_F(UpdaterDownload, EmptyBodiesAndUnknownLengths) {
    // An empty installer still needs a valid signature, here one over no bytes at all.
    auto empty = download_path("/empty", Bytes{});
    ASSERT_TRUE(empty.file) << empty.file.error().message;
    EXPECT_EQ((*empty.file)->size(), 0u);
    // With no data to report there is no Started either; Finished is the single event.
    EXPECT_EQ(empty.events, std::vector<json>{json({{"event", "Finished"}})});

    auto unknown = download_path("/unknown-length", installer_);
    ASSERT_TRUE(unknown.file) << unknown.file.error().message;
    EXPECT_TRUE(unknown.contents() == text(installer_));
    // Started is still sent when the server gives no length, with null in its place.
    EXPECT_EQ(unknown.events.front()["data"]["contentLength"], nullptr);
}

// The installer arrives in many pieces; a signature over the whole of it is accepted, and one over an
// installer altered in a single byte is refused. (Whether the verifier takes the pieces as they come or
// the whole file afterwards is not seen from here.)
TEST_F(UpdaterDownload, BothSignatureAlgorithmsAcceptTheWholeDownloadAndRefuseAnAlteredOne) {
    const SodiumSigner sodium;
    for (bool prehashed : {true, false}) {
        SCOPED_TRACE(prehashed ? "prehashed" : "legacy");
        auto good =
            download(server_->url("/installer"), sodium.sign(installer_, prehashed), {}, sodium.public_key());
        ASSERT_TRUE(good.file) << good.file.error().message;
        EXPECT_TRUE(good.contents() == text(installer_));
        EXPECT_GT(good.events.size(), 3u); // more than one piece went by

        Bytes altered = installer_;
        // The server still sends the true installer; the signature is made over this altered copy.
        // Byte 250,000 lies in the last sixth of the data, so a check that covered just the first
        // pieces would miss it.
        altered[250'000] ^= 0x80;
        auto forged =
            download(server_->url("/installer"), sodium.sign(altered, prehashed), {}, sodium.public_key());
        EXPECT_EQ(forged.contents(), "error: InvalidSignature");
    }
    EXPECT_TRUE(entries_of(temp_.path()).empty()); // the good ones went with their files
}

TEST_F(UpdaterDownload, FailuresLeaveNoFileBehind) {
    // The outcomes in this test all stay alive until the last check, so an empty folder there
    // means that the failures themselves removed what they had made. The signature given here fits
    // the installer, which leaves the status as the cause.
    auto missing = download_path("/missing", installer_);
    EXPECT_EQ(missing.contents(), "error: `Download request failed with status: 404 Not Found`");
    EXPECT_TRUE(missing.events.empty());

    Bytes altered = installer_;
    altered[1000] ^= 1;
    auto forged = download_path("/installer", altered);
    EXPECT_EQ(forged.contents(), "error: InvalidSignature");
    EXPECT_EQ(forged.events.back(), json({{"event", "Finished"}})); // the check comes after the download

    // A signature that cannot even be decoded does not stop the transfer: the last event is still
    // Finished, and the error follows it.
    auto malformed = download(server_->url("/installer"), "not base64!");
    EXPECT_FALSE(malformed.file);
    EXPECT_EQ(malformed.events.back(), json({{"event", "Finished"}}));

    // The signature is right for the whole installer, so the error has to come from the transfer,
    // and Finished is not reported for it.
    auto cut_short = download_path("/cut-short", installer_);
    EXPECT_EQ(cut_short.contents(), "error: transfer closed with 100 bytes remaining to read");
    EXPECT_NE(cut_short.events.back(), json({{"event", "Finished"}}));

    // Without a connection there is no response to report on, so not even Started is sent.
    const std::string dead = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/installer";
    auto unreachable = download(dead, signer_->sign(installer_));
    EXPECT_FALSE(unreachable.file);
    EXPECT_TRUE(unreachable.events.empty());

    // No partial file, no folder: the update folders went with their failed downloads.
    EXPECT_TRUE(entries_of(temp_.path()).empty());
}

TEST_F(UpdaterDownload, OnlyHttpsUnlessInsecureTransportIsAllowed) {
    // The signature and the route are good, so the plain http URL is the one thing left to refuse.
    // The second download below differs only in the flag and succeeds.
    auto refused = download(server_->url("/installer"), signer_->sign(installer_), {}, "", false);
    EXPECT_EQ(refused.contents(), "error: " + std::string(kInsecureDownloadUrl));
    EXPECT_TRUE(refused.events.empty());
    EXPECT_TRUE(server_->take_requests().empty()); // nothing was asked of the server
    EXPECT_TRUE(entries_of(temp_.path()).empty());

    auto allowed = download(server_->url("/installer"), signer_->sign(installer_), {}, "", true);
    EXPECT_TRUE(allowed.file) << allowed.file.error().message;
}

TEST_F(UpdaterDownload, AStopEndsTheDownload) {
    testing::SilentServer silent;
    UpdateResource update;
    update.download_url = *Url::parse(silent.url("/installer"));
    update.signature = signer_->sign(installer_);
    std::stop_source stop;
    DownloadOptions options;
    options.allow_insecure_transport = true;
    options.temporary_folder = temp_.path();
    options.stop = stop.get_token();
    // download_installer blocks, so it runs on a thread of its own. The future is declared last
    // and therefore destroyed first; its destructor waits for the thread, which keeps the
    // variables captured by reference valid even if an assertion leaves the test early.
    auto running = std::async(std::launch::async, [&] {
        return download_installer(update, options, signer_->public_key(), [](const json&) {});
    });
    // Still running after 200 ms, so the download is waiting on the server and its end below can
    // be put down to the stop.
    ASSERT_EQ(running.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    stop.request_stop();
    // Gives the stop one second to take effect; a download that went on waiting for the server
    // would fail here.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    auto stopped = running.get();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, kHttpCancelled);
    EXPECT_TRUE(entries_of(temp_.path()).empty());
}

// The commands' resource handling, through the service as page script calls it.
TEST(UpdaterCommands, ResourceIdsMustNameTheRightKindOfResource) {
    testing::UpdaterApp app;
    auto resources = app.handle().resources("main");
    // Both kinds of resource share one table, so an id can exist and still name the wrong kind.
    const auto update_rid = resources->add(std::make_shared<UpdateResource>());
    const auto bytes_rid =
        resources->add(std::make_shared<DownloadedInstaller>(file_of(bytes_of("#!/bin/sh\n"))));

    auto call = [&](const std::string& command, json args) {
        auto answer = app.call("plugin:updater|" + command, args);
        return testing::UpdaterApp::answer(answer);
    };
    const auto id = [](std::uint32_t rid) { return std::to_string(rid); };
    // An update stands where the downloaded bytes belong. The id exists, so the refusal shows that
    // the kind is checked too.
    EXPECT_EQ(call("install", {{"updateRid", update_rid}, {"bytesRid", update_rid}}),
              "error: The resource id " + id(update_rid) + " is invalid.");
    EXPECT_EQ(call("install", {{"updateRid", bytes_rid}, {"bytesRid", bytes_rid}}),
              "error: The resource id " + id(bytes_rid) + " is invalid.");
    // Both ids are of the right kind here, so the command goes on to the contents, and a shell
    // script is not an installer format it accepts. The different error shows that the lookups
    // passed.
    EXPECT_EQ(call("install", {{"updateRid", update_rid}, {"bytesRid", bytes_rid}}),
              "error: invalid updater binary format");
    // Both download commands look rid up as an update, so the id of downloaded bytes is refused
    // under its own number.
    EXPECT_EQ(call("download", {{"rid", bytes_rid}, {"onEvent", "__CHANNEL__:1"}}),
              "error: The resource id " + id(bytes_rid) + " is invalid.");
    EXPECT_EQ(call("download_and_install", {{"rid", bytes_rid}, {"onEvent", "__CHANNEL__:1"}}),
              "error: The resource id " + id(bytes_rid) + " is invalid.");
    EXPECT_EQ(resources->size(), 2u); // a failed install leaves both in place
}

} // namespace
} // namespace kovel::services::updater
