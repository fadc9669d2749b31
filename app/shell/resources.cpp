/*
 * Registers the built-in varoprogrammer resources so their paths resolve.
 */
#include "resources.h"

#include <QtGlobal>

void initShellResources()
{
    Q_INIT_RESOURCE(varoprogrammer);
}
