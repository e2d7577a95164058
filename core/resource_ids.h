// The ids of the program's resources, for the code and for resources/quarbo.rc alike: the
// resource compiler reads this file too, so it holds only #define lines and comments.
#pragma once

// The icon, and the tree pictures of the setup wizard's join page.
#define IDI_QUARBO 102
#define IDB_SESSION 102
#define IDB_PLAYER 103

// Dialogs: the about box and the setup wizard's three pages.
#define IDD_ABOUTBOX 105
#define IDD_CONNECTION 129
#define IDD_JOIN 130
#define IDD_HOST 131

// The wizard pages' controls.
#define IDC_PLAYERNAME 1000
#define IDC_HOST_PLAYERNAME 1000
#define IDC_SESSIONNAME 1005
#define IDC_PLAYERLABEL 1007
#define IDC_SERVICEPROVIDER 1011
#define IDC_PROVIDERLIST 1021
#define IDC_SESSIONTREE 1024
#define IDC_HOSTGAME 1027
#define IDC_JOINGAME 1028

// The string table.
#define IDS_DDRAW_CREATE_FAILED 1
#define IDS_COOPERATIVE_LEVEL_FAILED 2
#define IDS_FRONT_BUFFER_FAILED 4
#define IDS_CREATE_CLIPPER_FAILED 6
#define IDS_CLIPPER_HWND_FAILED 7
#define IDS_CLIPPER_ATTACH_FAILED 8
#define IDS_SHIP_SURFACE0_FAILED 9  // one per ship kind, in kind order
#define IDS_SHIP_SURFACE1_FAILED 10
#define IDS_SHIP_SURFACE2_FAILED 11
#define IDS_SHIP_SURFACE3_FAILED 12
#define IDS_NUMBER_SURFACE_FAILED 13
#define IDS_RESTORE_FAILED 14
#define IDS_DINPUT_CREATE_FAILED 15
#define IDS_KEYBOARD_DEVICE_FAILED 17
#define IDS_NONEXCLUSIVE_FAILED 18
#define IDS_PLAYER_CREATE_FAILED 20
#define IDS_SESSION_JOIN_FAILED 21
#define IDS_SESSION_CREATE_FAILED 22
#define IDS_BACK_BUFFER_FAILED 23
#define IDS_MESSAGE_CAPTION 26
#define IDS_NO_SESSION_GUID 39
#define IDS_KEYBOARD_FORMAT_FAILED 40
#define IDS_DPLAY_CREATE_FAILED 41
#define IDS_WAVE_LOAD_FAILED 42
#define IDS_DUPLICATE_SOUND_FAILED 43
#define IDS_SESSION_LOST 44
#define IDS_SET_PLAYER_DATA_FAILED 46
#define IDS_NO_SESSION_DESC 49
#define IDS_ENUM_PLAYERS_FAILED 50
#define IDS_DESTROY_PLAYER_FAILED 54
#define IDS_HOST_TITLE 60
