// The Windows installer that scripts/package-windows builds, installed, updated and removed under Wine.
// The installers (KOVEL_TEST_INSTALLERS) carry installed_standin.exe in place of the program, in versions
// 1.0.4 and 1.0.5: it reports its version and arguments (KOVEL_STANDIN_REPORT) and holds the program's
// single-instance mutex until the test sets the event KOVEL_STANDIN_END_EVENT. The installers in program/
// carry the real program in releases 1.0.4 and 1.0.5 (see UpdateLoop), which take their update from the
// loopback server that scripts/win32-tests starts (KOVEL_TEST_HTTP_PORT, routes in KOVEL_TEST_HTTP_ROUTES).
#include "common/base64.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/strings.hpp"
#include "standin_registration.hpp"
#include "standin_transcript.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <objbase.h>
#include <propsys.h>
#include <shlobj.h>
#include <thread>
#include <tlhelp32.h>
#include <winternl.h>

namespace kovel {
namespace {

namespace fs = std::filesystem;
using platform::win32::Handle;
using win32::testing::append_step;
using win32::testing::eventually;
using win32::testing::invoke_key_in;
using win32::testing::lines_like;
using win32::testing::position_of;
using win32::testing::read_transcript;
using win32::testing::required_environment;
using win32::testing::ScopedEnvironment;
using win32::testing::ScratchFolder;
using win32::testing::TranscriptLine;
using win32::testing::wait_for_file;

const fs::path kInstallers = KOVEL_TEST_INSTALLERS;
constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.kovelconnect.desktop-app";
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunApprovedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr wchar_t kMutex[] = L"com.kovelconnect.desktop-app-sim";
constexpr wchar_t kEndEvent[] = L"kovel installer test: end the program";
constexpr wchar_t kAppId[] = L"com.kovelconnect.desktop-app";
// Well past the time an installer or the stand-in takes to start and report under Wine (under a second).
constexpr std::chrono::seconds kPatience{3};

fs::path known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    if (FAILED(::SHGetKnownFolderPath(id, 0, nullptr, &path)))
        throw std::runtime_error("no known folder");
    fs::path folder(path);
    ::CoTaskMemFree(path);
    return folder;
}

fs::path install_folder() {
    return known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Kovel Connect";
}
fs::path installed_program() {
    return install_folder() / L"kovel-connect.exe";
}
fs::path shortcut() {
    return known_folder(FOLDERID_Programs) / L"Kovel Connect.lnk";
}
std::wstring installer_name(const std::wstring& version) {
    return L"kovel-connect_" + version + L"_x64-setup.exe";
}
fs::path installer(const std::wstring& version) {
    return kInstallers / installer_name(version);
}
// The user's data, which the program writes and no installer or uninstaller removes unasked.
fs::path window_state_file() {
    return known_folder(FOLDERID_RoamingAppData) / kAppId / L".window-state.json";
}
fs::path web_view_file() {
    return known_folder(FOLDERID_LocalAppData) / kAppId / L"EBWebView" / L"Local State";
}

std::optional<std::wstring> registry_text(const wchar_t* key, const wchar_t* name) {
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    text.resize(size / sizeof(wchar_t) - 1);
    return text;
}

std::optional<DWORD> registry_number(const wchar_t* key, const wchar_t* name) {
    DWORD value = 0, size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

void write_registry_text(const wchar_t* key_path, const wchar_t* name, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(
        ::RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64_of(const std::string& bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void write_file(const fs::path& file, std::string_view content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

bool program_running() {
    return Handle(::OpenMutexW(SYNCHRONIZE, FALSE, kMutex)).get() != nullptr;
}

// A process started without waiting for it, ended by force if it still runs when the test is done with
// it: a failed test leaves nothing behind to hold the program's files or ctest's output.
class StartedProcess {
public:
    explicit StartedProcess(std::wstring command_line) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process)) {
            ::CloseHandle(process.hThread);
            process_ = Handle(process.hProcess);
        }
    }
    ~StartedProcess() {
        if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT)
            ::TerminateProcess(process_.get(), 1);
    }
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    explicit operator bool() const { return static_cast<bool>(process_); }
    HANDLE get() const { return process_.get(); }

private:
    Handle process_;
};

// A shell link loaded from its file, released with this object.
class LoadedShellLink {
public:
    explicit LoadedShellLink(const fs::path& link_file) {
        result_ = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link_));
        if (SUCCEEDED(result_))
            result_ = link_->QueryInterface(IID_PPV_ARGS(&file_));
        if (SUCCEEDED(result_))
            result_ = file_->Load(link_file.c_str(), STGM_READ);
    }
    ~LoadedShellLink() {
        if (file_)
            file_->Release();
        if (link_)
            link_->Release();
    }
    LoadedShellLink(const LoadedShellLink&) = delete;
    LoadedShellLink& operator=(const LoadedShellLink&) = delete;

    // Whether the link was loaded, or what failed first.
    HRESULT result() const { return result_; }
    IShellLinkW* get() const { return link_; }

private:
    IShellLinkW* link_ = nullptr;
    IPersistFile* file_ = nullptr;
    HRESULT result_ = E_FAIL;
};

std::wstring quoted(const fs::path& path) {
    return L"\"" + path.wstring() + L"\"";
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        remove_everything();
    }

    void TearDown() override {
        end_program();
        remove_everything();
        ::CoUninitialize();
    }

    // Runs the installer of `version` with `parameters` to its end: its exit code.
    std::optional<DWORD> install(const std::wstring& version, const std::wstring& parameters) {
        return win32::testing::run_to_end(quoted(installer(version)) + L" " + parameters);
    }

    // What the program started last reported, once it has: its version, a line break, its parameters.
    // A report is whole once it has its line break: the file can be seen before its text under Wine.
    std::optional<std::string> program_report(std::chrono::milliseconds patience = std::chrono::seconds(20)) {
        std::optional<std::string> report;
        eventually(
            [&] {
                report = wait_for_file(report_, std::chrono::milliseconds(0));
                return report && report->find('\n') != std::string::npos;
            },
            patience);
        return report;
    }

    // Ends the stand-in program, if one runs, and makes the next one run until asked again.
    void end_program() {
        ::SetEvent(end_event_.get());
        EXPECT_TRUE(eventually([] { return !program_running(); }));
        ::ResetEvent(end_event_.get());
        fs::remove(report_);
    }

    static void remove_everything() {
        // The installer and the program it started keep the folder as their working folder until they end,
        // which may be a moment after the program's mutex or report.
        EXPECT_TRUE(eventually([] {
            std::error_code failed;
            fs::remove_all(install_folder(), failed);
            return !failed;
        }));
        fs::remove(shortcut());
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
        fs::remove_all(window_state_file().parent_path());
        fs::remove_all(web_view_file().parent_path().parent_path());
    }

    ScratchFolder reports_{L"installer reports"};
    const fs::path report_ = reports_.path() / L"program";
    ScopedEnvironment report_setting_{L"KOVEL_STANDIN_REPORT", report_.wstring()};
    Handle end_event_{::CreateEventW(nullptr, TRUE, FALSE, kEndEvent)};
    ScopedEnvironment end_setting_{L"KOVEL_STANDIN_END_EVENT", kEndEvent};
};

TEST_F(Installer, SilentInstallPlacesTheProgramItsShortcutAndItsUninstallEntry) {
    ASSERT_EQ(install(L"1.0.4", L"/S"), std::optional<DWORD>(0));

    const fs::path folder = install_folder();
    for (const auto* file : {L"kovel-connect.exe", L"uninstall.exe", L"licences\\WebView2 SDK LICENSE.txt",
                             L"licences\\WebView2 SDK NOTICE.txt", L"licences\\libsodium-dev.txt"})
        EXPECT_TRUE(fs::is_regular_file(folder / file)) << folder / file;

    // The Start menu shortcut starts the installed program.
    ASSERT_TRUE(fs::is_regular_file(shortcut()));
    const LoadedShellLink link(shortcut());
    ASSERT_HRESULT_SUCCEEDED(link.result());
    wchar_t target[MAX_PATH] = {};
    ASSERT_HRESULT_SUCCEEDED(link.get()->GetPath(target, MAX_PATH, nullptr, 0));
    EXPECT_EQ(fs::path(target), installed_program());

    // The entry in Settings' list of programs.
    const std::wstring uninstaller = (folder / L"uninstall.exe").wstring();
    const std::pair<const wchar_t*, std::wstring> texts[] = {
        {L"DisplayName", L"Kovel Connect"},
        {L"DisplayVersion", L"1.0.4"},
        {L"Publisher", L"kovelconnect"},
        {L"DisplayIcon", quoted(installed_program()) + L",0"},
        {L"InstallLocation", folder.wstring()},
        {L"UninstallString", L"\"" + uninstaller + L"\""},
        {L"QuietUninstallString", L"\"" + uninstaller + L"\" /S"},
    };
    for (const auto& [name, expected] : texts)
        EXPECT_EQ(registry_text(kUninstallKey, name), std::optional(expected)) << name;
    const auto size = registry_number(kUninstallKey, L"EstimatedSize");
    ASSERT_TRUE(size);
    EXPECT_GE(*size, fs::file_size(folder / L"kovel-connect.exe") / 1024); // in KiB

    // Without /R nothing is started.
    EXPECT_EQ(program_report(kPatience), std::nullopt);
}

// The AppUserModelID under which Windows shows the program's notifications is a property of the
// shortcut. Wine's shell links keep no properties (their property store is a stub): there the test can
// only say so.
TEST_F(Installer, ShortcutCarriesTheProgramsAppUserModelId) {
    constexpr PROPERTYKEY kAppUserModelId = {
        {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
    auto app_id_of = [&](IPropertyStore* store) -> std::wstring {
        PROPVARIANT value;
        ::PropVariantInit(&value);
        std::wstring id;
        if (SUCCEEDED(store->GetValue(kAppUserModelId, &value)) && value.vt == VT_LPWSTR)
            id = value.pwszVal;
        ::PropVariantClear(&value);
        return id;
    };
    auto property_store_of = [](IShellLinkW* link) {
        IPropertyStore* store = nullptr;
        link->QueryInterface(IID_PPV_ARGS(&store));
        return store;
    };

    IShellLinkW* probe = nullptr;
    ASSERT_HRESULT_SUCCEEDED(
        ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&probe)));
    IPropertyStore* probe_store = property_store_of(probe);
    ASSERT_NE(probe_store, nullptr);
    PROPVARIANT written;
    written.vt = VT_LPWSTR;
    written.pwszVal = const_cast<wchar_t*>(L"probe");
    probe_store->SetValue(kAppUserModelId, written);
    const bool keeps_properties = app_id_of(probe_store) == L"probe";
    probe_store->Release();
    probe->Release();
    if (!keeps_properties)
        GTEST_SKIP() << "this system's shell links keep no properties";

    ASSERT_EQ(install(L"1.0.4", L"/S"), std::optional<DWORD>(0));
    const LoadedShellLink link(shortcut());
    ASSERT_HRESULT_SUCCEEDED(link.result());
    IPropertyStore* store = property_store_of(link.get());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(app_id_of(store), kAppId);
    store->Release();
}

TEST_F(Installer, StartsTheProgramWhenAskedWithEverythingAfterArgsUnchanged) {
    struct Case {
        std::wstring parameters;
        std::optional<std::string> program_parameters; // none: the program is not started
    };
    const Case cases[] = {
        {L"/S /R /ARGS --flag \"a b\" /x=1 \"\"", "--flag \"a b\" /x=1 \"\""},
        {L"/S /R /ARGS /R /UPDATE", "/R /UPDATE"}, // options after /ARGS belong to the program
        {L"/S /R", ""},
        {L"/S /R /ARGS", ""},
        {L"/S /ARGS --flag", std::nullopt},
        {L"/S /RR /ARGS --flag", std::nullopt}, // a longer word is not /R
    };
    for (const auto& [parameters, program_parameters] : cases) {
        SCOPED_TRACE(platform::win32::to_utf8(parameters));
        ASSERT_EQ(install(L"1.0.4", parameters), std::optional<DWORD>(0));
        if (program_parameters) {
            EXPECT_EQ(program_report(), std::optional("1.0.4\n" + *program_parameters));
        } else {
            EXPECT_EQ(program_report(kPatience), std::nullopt);
        }
        end_program();
    }
}

// Looking through the windows of a process for a top-level window with a child whose text holds `part`.
struct WindowSearch {
    DWORD process_id;
    const std::wstring& part;
    HWND found = nullptr;
    HWND top_level = nullptr;
};

BOOL CALLBACK search_children(HWND child, LPARAM search_address) {
    auto& search = *reinterpret_cast<WindowSearch*>(search_address);
    wchar_t text[1024] = {};
    ::GetWindowTextW(child, text, 1024);
    if (std::wstring_view(text).find(search.part) != std::wstring_view::npos)
        search.found = search.top_level;
    return search.found == nullptr;
}

BOOL CALLBACK search_top_level(HWND window, LPARAM search_address) {
    auto& search = *reinterpret_cast<WindowSearch*>(search_address);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != search.process_id)
        return TRUE;
    search.top_level = window;
    ::EnumChildWindows(window, &search_children, search_address);
    return search.found == nullptr;
}

// The first top-level window of process `process_id` with a child whose text holds `part`, if any.
HWND window_showing(DWORD process_id, const std::wstring& part) {
    WindowSearch search{process_id, part};
    ::EnumWindows(&search_top_level, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A full installation looks for the WebView2 runtime where the program does, and when it is missing says
// where to get it before anything is installed.
TEST_F(Installer, FullInstallNamesWhereToGetAMissingWebView2Runtime) {
    const std::wstring page = L"https://developer.microsoft.com/microsoft-edge/webview2/";
    // Without a runtime: the message; cancelled, the installer ends and has installed nothing.
    {
        StartedProcess full(quoted(installer(L"1.0.4")));
        ASSERT_TRUE(full);
        HWND message = nullptr;
        ASSERT_TRUE(eventually([&] { return (message = window_showing(::GetProcessId(full.get()), page)); }));
        ::PostMessageW(message, WM_COMMAND, IDCANCEL, 0);
        ASSERT_EQ(::WaitForSingleObject(full.get(), 60000), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_FALSE(fs::exists(install_folder()));
        EXPECT_FALSE(registry_text(kUninstallKey, L"DisplayName"));
    }
    // With one where the program looks first: straight to the welcome page.
    ScratchFolder runtime{L"runtime"};
    write_file(runtime.path() / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll", "");
    ScopedEnvironment runtime_folder(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime.path().wstring());
    StartedProcess full(quoted(installer(L"1.0.4")));
    ASSERT_TRUE(full);
    ASSERT_TRUE(
        eventually([&] { return window_showing(::GetProcessId(full.get()), L"Welcome") != nullptr; }));
    EXPECT_EQ(window_showing(::GetProcessId(full.get()), page), nullptr);
}

// An update as the updater starts it: passive, over the running program, which it waits for; then the
// new program starts with the arguments of the old one, and the user's data is where it was.
TEST_F(Installer, UpdateWaitsForTheRunningProgramAndStartsTheNewOneWithItsArguments) {
    ASSERT_EQ(install(L"1.0.4", L"/S"), std::optional<DWORD>(0));
    write_file(window_state_file(), R"({"main":{"width":800}})");
    write_file(web_view_file(), "{}");
    StartedProcess old_program(quoted(installed_program()) + L" --flag \"a b\"");
    ASSERT_TRUE(old_program);
    ASSERT_EQ(program_report(), std::optional<std::string>("1.0.4\n--flag \"a b\""));
    fs::remove(report_);

    StartedProcess update(quoted(installer(L"1.0.5")) + L" /P /R /UPDATE /ARGS --flag \"a b\"");
    ASSERT_TRUE(update);
    // While the program runs, the installer waits and replaces nothing.
    EXPECT_EQ(::WaitForSingleObject(update.get(), static_cast<DWORD>(kPatience.count() * 1000)),
              static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(registry_text(kUninstallKey, L"DisplayVersion"), std::optional<std::wstring>(L"1.0.4"));
    EXPECT_FALSE(fs::exists(report_));

    ::SetEvent(end_event_.get()); // the old program ends; the new one reports and ends too
    ASSERT_EQ(::WaitForSingleObject(old_program.get(), 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_EQ(::WaitForSingleObject(update.get(), 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 1;
    ::GetExitCodeProcess(update.get(), &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(program_report(), std::optional<std::string>("1.0.5\n--flag \"a b\""));
    EXPECT_EQ(registry_text(kUninstallKey, L"DisplayVersion"), std::optional<std::wstring>(L"1.0.5"));
    EXPECT_EQ(win32::testing::wait_for_file(window_state_file(), std::chrono::milliseconds(0)),
              std::optional<std::string>(R"({"main":{"width":800}})"));
    EXPECT_TRUE(fs::exists(web_view_file()));
}

TEST_F(Installer, SilentUninstallRemovesWhatWasInstalledAndKeepsTheUsersData) {
    ASSERT_EQ(install(L"1.0.4", L"/S"), std::optional<DWORD>(0));
    write_file(window_state_file(), "{}");
    write_file(web_view_file(), "{}");
    // The start-at-login values that the program writes.
    write_registry_text(kRunKey, L"Kovel Connect", installed_program().wstring() + L" ");
    write_registry_text(kRunApprovedKey, L"Kovel Connect", L"approved");
    const auto uninstall = registry_text(kUninstallKey, L"QuietUninstallString");
    ASSERT_TRUE(uninstall);

    // While the program runs, the uninstaller (here run in place, to see its exit code) removes nothing.
    {
        StartedProcess program(quoted(installed_program()));
        ASSERT_TRUE(program_report());
        EXPECT_EQ(win32::testing::run_to_end(*uninstall + L" _?=" + install_folder().wstring()),
                  std::optional<DWORD>(2));
        EXPECT_TRUE(fs::exists(installed_program()));
        EXPECT_TRUE(fs::exists(shortcut()));
        EXPECT_TRUE(registry_text(kUninstallKey, L"DisplayName"));
        end_program();
    }

    // The uninstaller works from a copy of itself, so the one started ends at once.
    ASSERT_EQ(win32::testing::run_to_end(*uninstall), std::optional<DWORD>(0));
    // The uninstall entry goes last.
    ASSERT_TRUE(eventually([] { return !registry_text(kUninstallKey, L"DisplayName"); }));
    EXPECT_FALSE(fs::exists(install_folder()));
    EXPECT_FALSE(fs::exists(shortcut()));
    EXPECT_EQ(registry_text(kRunKey, L"Kovel Connect"), std::nullopt);
    EXPECT_EQ(registry_text(kRunApprovedKey, L"Kovel Connect"), std::nullopt);
    EXPECT_TRUE(fs::exists(window_state_file()));
    EXPECT_TRUE(fs::exists(web_view_file()));
}

// The command line of the running process whose executable file is named `file_name`, read from the
// process's own parameters; nothing when no such process runs.
std::optional<std::wstring> command_line_of(const std::wstring& file_name) {
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD process_id = 0;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry))
        if (_wcsicmp(entry.szExeFile, file_name.c_str()) == 0)
            process_id = entry.th32ProcessID;
    if (process_id == 0)
        return std::nullopt;
    Handle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id));
    PROCESS_BASIC_INFORMATION basic{};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (!process ||
        !NT_SUCCESS(::NtQueryInformationProcess(process.get(), ProcessBasicInformation, &basic, sizeof basic,
                                                nullptr)) ||
        !::ReadProcessMemory(process.get(), basic.PebBaseAddress, &peb, sizeof peb, nullptr) ||
        !::ReadProcessMemory(process.get(), peb.ProcessParameters, &parameters, sizeof parameters, nullptr))
        return std::nullopt;
    std::wstring command_line(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!::ReadProcessMemory(process.get(), parameters.CommandLine.Buffer, command_line.data(),
                             parameters.CommandLine.Length, nullptr))
        return std::nullopt;
    return command_line;
}

// The update loop with the real program: its releases 1.0.4 and 1.0.5 (in KOVEL_TEST_INSTALLERS/program),
// built with the test key and an update endpoint on a host that does not exist, which the page's check
// reaches through the loopback server of scripts/win32-tests as its proxy. The stand-in WebView2 runtime
// plays the page: the test appends its bridge calls to the scenario, with the invoke key of the run it
// reads from the transcript. Every run of the program, the one the installer starts included, inherits the
// runtime, the scenario and the transcript; a run replays the scenario from its start, and the calls made
// with an earlier run's key are dropped by the later one.
class UpdateLoop : public Installer {
protected:
    // Installs the program 1.0.4 and gives it user data.
    void SetUp() override {
        Installer::SetUp();
        ASSERT_EQ(win32::testing::run_to_end(quoted(kPrograms / installer_name(L"1.0.4")) + L" /S"),
                  std::optional<DWORD>(0));
        write_file(window_state_file(), kWindowState);
        write_file(web_view_file(), "{}");
    }

    // Offers 1.0.5 with the signature of its genuine installer, and serves `body` as the installer.
    void serve_update(const std::string& body) {
        const nlohmann::json routes = {
            {"/latest.json",
             {{"body",
               {{"version", "1.0.5"},
                {"platforms",
                 {{"windows-x86_64",
                   {{"url", "http://releases.kovel.test/setup.exe"},
                    {"signature",
                     base64_of(read_file(kPrograms / (installer_name(L"1.0.5") + L".minisig")))}}}}}}}}},
            {"/setup.exe", {{"body_base64", base64_of(body)}}},
        };
        std::ofstream(required_environment("KOVEL_TEST_HTTP_ROUTES"), std::ios::binary) << routes.dump();
    }

    // Starts the installed program as the user would, with arguments.
    void start_program(const std::wstring& arguments) {
        program_.emplace(quoted(installed_program()) + L" " + arguments);
        ASSERT_TRUE(*program_);
    }

    // The exit code of the program started by the test, once it has ended.
    std::optional<DWORD> program_exit_code() {
        if (::WaitForSingleObject(program_->get(), 60000) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 1;
        ::GetExitCodeProcess(program_->get(), &code);
        return code;
    }

    // The transcript lines of run `run` (0 the first) of the program, once its page has the bridge.
    std::vector<TranscriptLine> run_lines(size_t run) {
        std::vector<TranscriptLine> lines;
        eventually([&] {
            lines = read_transcript(transcript_);
            size_t runs = 0, start = 0;
            for (size_t index = 0; index < lines.size() && runs <= run; ++index)
                if (lines[index].event == "environment" && runs++ == run)
                    start = index;
            if (runs <= run)
                return false;
            lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(start));
            return position_of(lines, TranscriptLine("navigate")).has_value();
        });
        return lines;
    }

    // Has the page of run `run` call `command` with `arguments`, without waiting for an answer.
    void send(size_t run, std::string_view command, const nlohmann::json& arguments) {
        append_step(scenario_,
                    win32::testing::bridge_call(command, invoke_key_in(run_lines(run)), arguments));
    }

    // Calls `command` with `arguments` from the page of run `run`: the host's answer, once it is there.
    std::optional<TranscriptLine> call(size_t run, std::string_view command,
                                       const nlohmann::json& arguments = nlohmann::json::object()) {
        const size_t before = read_transcript(transcript_).size();
        send(run, command, arguments);
        const std::string uri = win32::testing::bridge_call_uri(command);
        std::optional<TranscriptLine> answer;
        eventually([&] {
            const auto lines = read_transcript(transcript_);
            for (size_t index = before; index < lines.size() && !answer; ++index)
                if (lines[index].event == "response" && lines[index].value("uri") == uri)
                    answer = lines[index];
            return answer.has_value();
        });
        return answer;
    }

    // The update that the page's check offers, as the page receives it.
    nlohmann::json check_for_update() {
        const auto answer =
            call(0, "plugin:updater|check",
                 {{"proxy", "http://127.0.0.1:" + required_environment("KOVEL_TEST_HTTP_PORT")}});
        if (!answer || answer->value("status") != "200")
            return nullptr;
        return nlohmann::json::parse(answer->value("body"), nullptr, false);
    }

    // Whether the answer `line` is an error, and the error's text.
    static std::optional<std::string> error_of(const TranscriptLine& line) {
        if (("\r\n" + line.value("headers") + "\r\n").find("\r\nKovel-Response: error\r\n") ==
            std::string::npos)
            return std::nullopt;
        return nlohmann::json::parse(line.value("body"), nullptr, false).get<std::string>();
    }

    static std::vector<fs::path> updater_folders() {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
            if (entry.path().filename().wstring().starts_with(L"Kovel Connect-"))
                folders.push_back(entry.path());
        return folders;
    }

    void TearDown() override {
        if (program_running())
            append_step(scenario_, TranscriptLine("close"));
        EXPECT_TRUE(eventually([] { return !program_running(); }));
        program_.reset();
        for (const auto& folder : updater_folders())
            fs::remove_all(folder);
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Kovel Connect");
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunApprovedKey, L"Kovel Connect");
        Installer::TearDown();
    }

    static constexpr char kWindowState[] =
        R"({"main":{"width":800,"height":600,"x":10,"y":20,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})";
    const fs::path kPrograms = kInstallers / L"program";
    ScratchFolder page_{L"page"};
    const fs::path transcript_ = page_.path() / L"transcript.txt";
    const fs::path scenario_ = page_.path() / L"scenario.txt";
    ScopedEnvironment transcript_setting_{L"KOVEL_STANDIN_TRANSCRIPT", transcript_.wstring()};
    ScopedEnvironment scenario_setting_{L"KOVEL_STANDIN_SCENARIO", scenario_.wstring()};
    ScopedEnvironment runtime_setting_{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                                       win32::testing::install_standin(page_.path() / L"runtime").wstring()};
    std::optional<StartedProcess> program_;
};

// The installed 1.0.4 program checks, downloads the signed 1.0.5 installer, verifies it, starts it with
// /P /R /UPDATE /ARGS and its own arguments, and ends; the installer waits for it, puts 1.0.5 in its
// place, keeps the user's data and starts the new program with those arguments.
TEST_F(UpdateLoop, TheProgramInstallsTheVerifiedReleaseWhichStartsWithItsArguments) {
    serve_update(read_file(kPrograms / installer_name(L"1.0.5")));
    start_program(L"--flag \"a b\"");
    const auto update = check_for_update();
    ASSERT_TRUE(update.is_object()) << update;
    EXPECT_EQ(update.value("currentVersion", ""), "1.0.4");
    EXPECT_EQ(update.value("version", ""), "1.0.5");

    // The call does not return: the program ends once it has started the installer.
    send(0, "plugin:updater|download_and_install", {{"rid", update["rid"]}, {"onEvent", "__CHANNEL__:7"}});
    EXPECT_EQ(program_exit_code(), std::optional<DWORD>(0));

    const auto version = call(1, "plugin:app|version");
    ASSERT_TRUE(version) << read_file(transcript_);
    EXPECT_EQ(version->value("body"), "\"1.0.5\"");
    // The updater hands its arguments on as words, without their quotes.
    const auto command_line = command_line_of(L"kovel-connect.exe");
    ASSERT_TRUE(command_line);
    EXPECT_TRUE(command_line->ends_with(L"\" --flag a b")) << platform::win32::to_utf8(*command_line);
    EXPECT_EQ(registry_text(kUninstallKey, L"DisplayVersion"), std::optional<std::wstring>(L"1.0.5"));
    EXPECT_EQ(read_file(window_state_file()), kWindowState);
    EXPECT_EQ(read_file(web_view_file()), "{}");
}

// A tampered installer is refused before anything is written or started: the program keeps running as
// 1.0.4 and says why.
TEST_F(UpdateLoop, ATamperedInstallerIsRefusedAndTheProgramKeepsRunning) {
    std::string tampered = read_file(kPrograms / installer_name(L"1.0.5"));
    tampered[tampered.size() / 2] ^= 0x01;
    serve_update(tampered);
    start_program(L"--flag");
    const auto update = check_for_update();
    ASSERT_TRUE(update.is_object()) << update;

    const auto refusal = call(0, "plugin:updater|download_and_install",
                              {{"rid", update["rid"]}, {"onEvent", "__CHANNEL__:7"}});
    ASSERT_TRUE(refusal) << read_file(transcript_);
    EXPECT_EQ(error_of(*refusal), std::optional<std::string>("InvalidSignature"));
    EXPECT_EQ(::WaitForSingleObject(program_->get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    const auto version = call(0, "plugin:app|version");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->value("body"), "\"1.0.4\"");
    EXPECT_TRUE(updater_folders().empty());
    EXPECT_EQ(registry_text(kUninstallKey, L"DisplayVersion"), std::optional<std::wstring>(L"1.0.4"));

    append_step(scenario_, TranscriptLine("close"));
    EXPECT_EQ(program_exit_code(), std::optional<DWORD>(0));
    EXPECT_EQ(lines_like(read_transcript(transcript_), TranscriptLine("environment")).size(), 1u);
}

} // namespace
} // namespace kovel
