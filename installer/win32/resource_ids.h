// Resource and control numbers of Install.exe, shared by its resource
// script, its code and the tests that drive it.
#ifndef DRASKEL_INSTALLER_WIN32_RESOURCE_IDS_H_
#define DRASKEL_INSTALLER_WIN32_RESOURCE_IDS_H_

// The lowest icon number is the program file's icon.
#define IDI_PROGRAM 1
#define IDI_FORM1 2
#define IDB_PICTURE1 3

#define IDC_LABEL1 101
#define IDC_DRIVE1 102
#define IDC_DIR1 103
#define IDC_LABEL2 104
#define IDC_COMMAND1 105
#define IDC_FILE1 106
#define IDC_PICTURE1 107
#define IDC_LABEL3 108
#define IDC_LABEL4 109

#define IDT_TIMER1 1

#endif  // DRASKEL_INSTALLER_WIN32_RESOURCE_IDS_H_
