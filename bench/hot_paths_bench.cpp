// Native paths that run on every page call or every update: the bridge request parser, the local asset
// handler, minisign verification beside libsodium's own BLAKE2b + Ed25519 (its floor), a whole update
// download from the loopback interface, and the peak memory of a 512 MiB one.

#include "bridge/call.hpp"
#include "common/base64.hpp"
#include "common/minisign.hpp"
#include "config/assets.hpp"
#include "platform/linux/child_program.hpp"
#include "services/updater/download.hpp"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <sodium.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kovel::config {
// Declared by hand, so this signature must stay the same as that of the definition linked in.
std::span<const EmbeddedFile> splash_assets();
}

namespace kovel {
namespace {

// The request is built once, outside the loop, so that only parsing is timed. In its path %3A
// stands for ":" and %7C for "|", which makes the command plugin:event|emit.
void BM_ParseSchemeRequest(benchmark::State& state) {
    HttpRequest request;
    request.method = "POST";
    request.uri = "ipc://localhost/plugin%3Aevent%7Cemit";
    request.headers = {{"Content-Type", "application/json"},
                       {"Origin", "http://localhost:5173"},
                       {"Kovel-Callback", "1234567"},
                       {"Kovel-Error", "7654321"},
                       {"Kovel-Invoke-Key", "0123456789abcdefghij"}};
    const std::string body = R"({"event":"ping","payload":{"count":1,"text":"hello"}})";
    request.body.assign(body.begin(), body.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge::parse_scheme_request(request));
}
BENCHMARK(BM_ParseSchemeRequest);

void BM_ServeAsset(benchmark::State& state, const char* uri) {
    // Static, so the table is built on the first call and shared by both captures below.
    static const config::AssetTable assets(config::splash_assets());
    size_t bytes = 0;
    for (auto _ : state) {
        auto response = config::serve_asset(assets, uri, "kovel://localhost");
        // Adds up the body sizes, so that the reported throughput counts the bytes served and not
        // the requests.
        bytes += response.body.size();
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK_CAPTURE(BM_ServeAsset, splash_page, "kovel://localhost/index.html");
BENCHMARK_CAPTURE(BM_ServeAsset, stylesheet, "kovel://localhost/assets/index-CSZrqtN9.css");

// A key pair and a prehashed ("ED") signature of `size` bytes in minisign's file forms.
struct SignedData {
    std::vector<std::uint8_t> data;
    std::string public_key_file; // base64 of the .pub file
    std::string signature_file;  // base64 of the .minisig file
    // The raw key and signature are kept beside the text forms for the libsodium floor, which does
    // no decoding.
    std::uint8_t public_key[crypto_sign_PUBLICKEYBYTES];
    std::uint8_t signature[crypto_sign_BYTES];
};

std::string encode(const std::vector<std::uint8_t>& bytes) {
    return base64_encode(bytes);
}

// Used for whole files: their inner lines are base64 already, and the complete text is then
// encoded once more.
std::string encode_text(const std::string& text) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A fresh key pair and its prehashed signature of data whose BLAKE2b-512 digest is `digest`.
void sign_digest(SignedData& s, const std::uint8_t (&digest)[crypto_generichash_BYTES_MAX]) {
    std::uint8_t secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(s.public_key, secret);
    const std::uint8_t key_id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The signature covers the 64 digest bytes and not the data itself. That lets
    // BM_DownloadPeakRss sign an installer it hashed piece by piece and never held whole.
    crypto_sign_detached(s.signature, nullptr, digest, sizeof digest, secret);

    const std::string trusted = "timestamp:0\tfile:installer";
    // The second signature covers the 64 bytes of the first one followed by the trusted comment.
    // The same string must therefore go into the file below, or the global check fails.
    std::vector<std::uint8_t> global_message(s.signature, s.signature + sizeof s.signature);
    global_message.insert(global_message.end(), trusted.begin(), trusted.end());
    std::uint8_t global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, global_message.data(), global_message.size(), secret);

    // The key blob is 2 + 8 + 32 = 42 bytes: algorithm, key id, public key. The signature blob is
    // 2 + 8 + 64 = 74 bytes and repeats the key id, by which a signature is matched to its key.
    // Its "ED" marks a prehashed signature, while the key's own tag stays "Ed".
    std::vector<std::uint8_t> key_blob = {'E', 'd'};
    key_blob.insert(key_blob.end(), key_id, key_id + 8);
    key_blob.insert(key_blob.end(), s.public_key, s.public_key + sizeof s.public_key);
    std::vector<std::uint8_t> signature_blob = {'E', 'D'};
    signature_blob.insert(signature_blob.end(), key_id, key_id + 8);
    signature_blob.insert(signature_blob.end(), s.signature, s.signature + sizeof s.signature);
    s.public_key_file = encode_text("untrusted comment: bench key\n" + encode(key_blob) + "\n");
    s.signature_file =
        encode_text("untrusted comment: bench\n" + encode(signature_blob) + "\ntrusted comment: " + trusted +
                    "\n" + encode({global, global + sizeof global}) + "\n");
}

SignedData make_signed(size_t size) {
    SignedData s;
    s.data.resize(size);
    randombytes_buf(s.data.data(), s.data.size());
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    // BLAKE2b without a key and at full length, 64 bytes, as minisign's prehashed form requires.
    crypto_generichash(digest, sizeof digest, s.data.data(), s.data.size(), nullptr, 0);
    sign_digest(s, digest);
    return s;
}

void BM_MinisignVerify(benchmark::State& state) {
    // 16 MiB, made once: the library may call this function several times while it settles the
    // iteration count, and static data keeps those calls from signing afresh.
    static const SignedData s = make_signed(16 << 20);
    for (auto _ : state)
        if (!minisign_verify(s.public_key_file, s.signature_file, s.data))
            state.SkipWithError("the signature did not verify");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.data.size()));
}
BENCHMARK(BM_MinisignVerify)->Unit(benchmark::kMillisecond);

// The floor: hashing and one signature check with libsodium directly, no decoding and no global check.
void BM_LibsodiumBlake2bEd25519(benchmark::State& state) {
    static const SignedData s = make_signed(16 << 20);
    for (auto _ : state) {
        // Hashed anew in each iteration, since the hash is part of the cost being compared.
        std::uint8_t digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, s.data.data(), s.data.size(), nullptr, 0);
        if (crypto_sign_verify_detached(s.signature, digest, sizeof digest, s.public_key) != 0)
            state.SkipWithError("the signature did not verify");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.data.size()));
}
BENCHMARK(BM_LibsodiumBlake2bEd25519)->Unit(benchmark::kMillisecond);

// A whole installer fetched from a server on the loopback interface to a file and verified, as
// "download" does it; the server is Python's own file server on a free port.
class LoopbackFileServer {
public:
    // Serves the file `installer`, which `write` puts in the server's folder.
    explicit LoopbackFileServer(const std::function<void(const std::string& path)>& write) {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char folder[] = "/tmp/kovel-download-bench-XXXXXX";
        folder_ = mkdtemp(folder) ? folder : "";
        // The file is complete before the server starts, so no request can meet half an installer.
        write(folder_ + "/installer");
        port_ = free_port();
        auto server = platform::ChildProgram::start({"python3", "-m", "http.server", "--bind", "127.0.0.1",
                                                     "--directory", folder_, std::to_string(port_)},
                                                    platform::ChildProgram::Output::Discarded);
        if (server)
            server_.emplace(std::move(*server));
        // Python needs a moment before it listens. This tries up to 100 times with 50 ms between
        // tries, about 5 seconds, and stops at the first connection. If none succeeds,
        // construction still ends and the download reports the error.
        for (int attempt = 0; attempt < 100 && !accepts(); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~LoopbackFileServer() {
        // Reset by hand because members are destroyed only after this body, which would be after
        // the folder is removed.
        server_.reset();
        std::filesystem::remove_all(folder_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/installer"; }

private:
    // The address leaves the port at 0, which makes the kernel pick a free one; getsockname then
    // reads it back. The socket is closed so that the server can bind the port itself.
    static int free_port() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }
    // A completed connection shows that something listens on the port; no request is sent.
    bool accepts() const {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return connected;
    }
    std::string folder_;
    int port_ = 0;
    std::optional<platform::ChildProgram> server_;
};

services::updater::UpdateResource update_from(const std::string& url, const std::string& signature) {
    services::updater::UpdateResource update;
    update.download_url = *Url::parse(url);
    update.signature = signature;
    update.product_name = "Kovel Connect";
    update.version = *SemVer::parse("1.0.5");
    return update;
}

services::updater::DownloadOptions download_options() {
    services::updater::DownloadOptions options;
    options.allow_insecure_transport = true; // the loopback server speaks plain http
    options.temporary_folder = std::filesystem::temp_directory_path();
    return options;
}

void BM_DownloadInstaller(benchmark::State& state) {
    static const SignedData s = make_signed(64 << 20);
    // The constructor calls this lambda at once, so s has to be initialised before the server.
    // Being static, s needs no capture.
    static const LoopbackFileServer server([](const std::string& path) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(s.data.data()), static_cast<std::streamsize>(s.data.size()));
    });
    const auto update = update_from(server.url(), s.signature_file);
    // Counts over all iterations and is divided at the end: 300 events in 3 iterations are
    // reported as 100 per download.
    size_t events = 0;
    for (auto _ : state) {
        auto installer = services::updater::download_installer(update, download_options(), s.public_key_file,
                                                               [&](const nlohmann::json&) { ++events; });
        if (!installer || (*installer)->size() != s.data.size())
            state.SkipWithError(installer ? "short download" : installer.error().message.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.data.size()));
    state.counters["events_per_download"] =
        static_cast<double>(events) / static_cast<double>(state.iterations());
}
// Wall-clock time, because a download spends much of its time waiting, which CPU time would leave
// out.
BENCHMARK(BM_DownloadInstaller)->Unit(benchmark::kMillisecond)->UseRealTime();

// A kibibyte figure of /proc/self/status ("VmRSS", "VmHWM").
double status_mib(const std::string& name) {
    // A line such as "VmRSS:   20480 kB" gives 20: stod skips the blanks, stops at the unit, and
    // the kibibytes are divided by 1024.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":"))
            return std::stod(line.substr(name.size() + 1)) / 1024;
    // No line carries the name; a real size is never negative.
    return -1;
}

// Memory during a download of 512 MiB: the process's peak resident set, measured from the moment the
// download starts (writing 5 to clear_refs resets the peak to what is resident now), against what was
// resident before it. The installer is made on disk piece by piece, so the benchmark holds none of it.
void BM_DownloadPeakRss(benchmark::State& state) {
    constexpr size_t kSize = size_t{512} << 20;
    // Its data stays empty; only the keys and signatures are filled in, by the lambda below.
    SignedData s;
    const LoopbackFileServer server([&](const std::string& path) {
        std::ofstream out(path, std::ios::binary);
        crypto_generichash_state hash;
        crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
        std::vector<std::uint8_t> piece(1 << 20);
        // 512 rounds of 1 MiB reuse one buffer. The size is a multiple of the piece, so the loop
        // ends at exactly kSize bytes.
        for (size_t written = 0; written < kSize; written += piece.size()) {
            randombytes_buf(piece.data(), piece.size());
            crypto_generichash_update(&hash, piece.data(), piece.size());
            out.write(reinterpret_cast<const char*>(piece.data()),
                      static_cast<std::streamsize>(piece.size()));
        }
        std::uint8_t digest[crypto_generichash_BYTES_MAX];
        // Hashing in pieces gives the same digest as hashing the whole file at once, so the
        // signature fits the file.
        crypto_generichash_final(&hash, digest, sizeof digest);
        sign_digest(s, digest);
    });
    // Must follow the server: the signature exists only once its constructor has run the lambda
    // above.
    const auto update = update_from(server.url(), s.signature_file);
    double before = 0, peak = 0;
    for (auto _ : state) {
        // The temporary stream closes at the end of this statement, so the reset has reached the
        // kernel before the next line reads the memory. Without it, the peak could still be that
        // of an earlier benchmark.
        std::ofstream("/proc/self/clear_refs") << "5";
        before = status_mib("VmRSS");
        size_t events = 0;
        auto installer = services::updater::download_installer(update, download_options(), s.public_key_file,
                                                               [&](const nlohmann::json&) { ++events; });
        peak = status_mib("VmHWM");
        if (!installer || (*installer)->size() != kSize)
            state.SkipWithError(installer ? "short download" : installer.error().message.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
    state.counters["rss_before_mib"] = before;
    state.counters["peak_rss_mib"] = peak;
    // For example, 60 MiB before and a peak of 75 MiB give a growth of 15.
    state.counters["peak_growth_mib"] = peak - before;
}
// A single iteration, since before and peak keep only the figures of the last one.
BENCHMARK(BM_DownloadPeakRss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace kovel

int main(int argc, char** argv) {
    // Has to come before the benchmarks draw random data or make keys. A result of 1 only means
    // that the library was initialised already, so just negative values count as failure.
    if (sodium_init() < 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
