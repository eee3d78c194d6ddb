#include "viewer/Form1.h"

void TForm1::IniReadSub() {}

void TForm1::FormClose() {}
