// sumkit-client FILE...: creates "Sumkit.md5ctl" through the registry file and prints
// "<digest>  <file>" for each file, like md5sum. Registers nothing itself.
// Exit status: 0 all digests made, 1 some file gave ERROR, 2 the object could not be created.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/inproc_client.h"
#include "sumkit/sumkit.h"

using namespace platform::com;

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::printf("usage: sumkit-client FILE...\n"
                    "Prints the MD5 digest of each FILE through the registered component Sumkit.md5ctl.\n"
                    "The registry file is $SUMKIT_REGISTRY or the user's sumkit registry.\n");
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--") == 0) first = 2;
    if (first >= argc) {
        std::fprintf(stderr, "sumkit-client: no file named (see --help)\n");
        return 2;
    }

    int status = 0;
    {
        InprocServers servers;
        sumkit::Imd5ctl* obj = nullptr;
        HRESULT hr = servers.createInstance(sumkit::kVersionIndependentProgId, nullptr, sumkit::IID_Imd5ctl,
                                            reinterpret_cast<void**>(&obj));
        if (failed(hr) || !obj) {
            std::fprintf(stderr, "sumkit-client: cannot create %s (0x%08X)%s%s\n", sumkit::kVersionIndependentProgId,
                         static_cast<unsigned>(hr), servers.lastError().empty() ? "" : ": ",
                         servers.lastError().c_str());
            return 2;
        }
        for (int i = first; i < argc; ++i) {
            Bstr name(argv[i]);  // a name that is not UTF-8 stays null and gives ERROR
            Bstr result;
            BSTR in = name.get();
            hr = obj->get_filename(&in, result.out());
            std::string text = result.utf8().value_or("ERROR");
            if (hr != S_OK) status = 1;
            if (failed(hr)) text = "ERROR";
            std::printf("%s  %s\n", text.c_str(), argv[i]);
        }
        obj->Release();
    }
    if (std::fflush(stdout) != 0) return 2;
    return status;
}
