#pragma once

class QDialog;

// Runs `dialog` modal over its parent's window and returns its result.
// When it closes, nothing of it stays on screen (a completion list its name field opened
// goes with it), and the window it covered is active again with the keyboard focus on the
// control that had it. Without a window manager nobody else hands the focus back: X gives
// it to the root window, so the window shows no focus while keys still reach it.
int RunModal(QDialog& dialog);

// Hides the completion lists of `dialog`'s fields. Qt leaves such a list open when the
// field's Return is taken by the dialog (choosing a file, or a folder to go into), and the
// open list then swallows the next click anywhere.
void HideCompletionLists(const QDialog& dialog);
