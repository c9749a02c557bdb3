/*
 * One shared set of openers, made on first call and returned by reference.
 */
#include "panel/SmartSetViews.h"

SmartSetViewOpeners& smartSetViewOpeners()
{
    static SmartSetViewOpeners openers;
    return openers;
}
