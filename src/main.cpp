// SPDX-License-Identifier: GPL-3.0-or-later
#include "app.h"
#include "crash_handler.h"

#include <clocale>
#include <memory>

int main(int argc, char** argv) {
    // First, so that a fault anywhere later still leaves a report.
    CrashHandler::install();
    std::setlocale(LC_ALL, "");
    // Numbers are printed in the neutral form and localised only by the formatters.
    std::setlocale(LC_NUMERIC, "C");
    auto app = std::make_unique<App>();
    int result = app->run(argc, argv);
    app.reset();
    return result;
}
