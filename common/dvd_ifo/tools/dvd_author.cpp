// Test helper: dvd_author -o FOLDER MPEGFILE authors the file into FOLDER (title set, then
// table of contents); dvd_author -x DOC.xml authors what the XML description says.
// Diagnostics go to standard error; exits 0 only when the authoring succeeded.
#include "dvd_ifo/authoring_xml.h"
#include "dvd_ifo/dvd_ifo.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const char* folder = nullptr;
    const char* document = nullptr;
    const char* input = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            folder = argv[++i];
        else if (std::strcmp(argv[i], "-x") == 0 && i + 1 < argc)
            document = argv[++i];
        else
            input = argv[i];
    }
    if (document != nullptr && folder == nullptr && input == nullptr)
        return dvd::ReadAuthoringXml(document) != 0 ? 1 : 0;
    if (document != nullptr || folder == nullptr || input == nullptr) {
        std::fprintf(stderr, "usage: dvd_author -o FOLDER MPEGFILE | dvd_author -x DOC.xml\n");
        return 2;
    }
    if (dvd::DvdBuildTitleset(folder, input) != 0)
        return 1;
    return dvd::DvdBuildToc(folder) != 0 ? 1 : 0;
}
