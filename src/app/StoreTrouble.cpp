/*
 * Installs a ByteStore trouble report that shows each text as an EFileError in the standard error
 * box. On the user-interface thread the box is posted; on any other thread it is shown directly.
 */
#include "app/StoreTrouble.h"

#include <exception>
#include <string>

#include "app/Application.h"
#include "base/Exception.h"
#include "text/ByteStore.h"

void ReportStoreTroubleInErrorBox() {
    ByteStore::SetTroubleReport([](const std::string& text) {
        const auto show = [text] {
            Application::HandleException(std::make_exception_ptr(EFileError(text)));
        };
        if (Application::OnUiThread()) {
            Application::Post(show);
        } else {
            show();
        }
    });
}
