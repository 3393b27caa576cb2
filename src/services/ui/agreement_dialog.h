#pragma once
// The agreement gate's dialog: a standard question dialog with the documents
// as rich text and the consent boxes, awaited without a nested event loop.
#include "services/agreement_service.h"

// Shows `prompt` over `parent`, else over the application's active window.
QCoro::Task<bool> ask_agreement(AgreementPrompt prompt, QWidget* parent);

// Makes ask_agreement the gate's dialog unless one is installed already.
void install_agreement_dialog();
