// ZYTSetupWizard.h - zyt-setup's wizard in the terminal: the pages Welcome,
// License Agreement, Installation Directory, Web Server Configuration,
// Installing Files and the finish page, over one ZYTSetupCore.
#ifndef ZYT_SETUP_WIZARD_H
#define ZYT_SETUP_WIZARD_H

#include <cstdint>
#include <string>

#include "ZYTSetupCore.h"

class ZYTSetupWizard {
public:
    static constexpr const char* kInvalidPath =
        "The path you provided is invalid or does not exist.\nPlease, select another path.";

    // What the command line chose; the wizard starts from it.
    struct Choices {
        ZYTSetupCore::Options options;
        bool bLicenseAccepted = false;
        bool bApache2Present = false;
    };

    explicit ZYTSetupWizard(Choices choices) : m_Choices(std::move(choices)) {}

    // Runs the wizard to its end: the exit status of zyt-setup (0 installed,
    // 2 with omissions, 1 failed or cancelled).
    int Run();

private:
    Choices m_Choices;
};

#endif  // ZYT_SETUP_WIZARD_H
