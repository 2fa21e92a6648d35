#pragma once

// The terminal backend: the only code that touches the terminal. It shows the
// screen model in the terminal's normal screen (never the alternate one, so
// the last screen stays after exit), reads and decodes keys, turns signals
// into the break request, suspend, resize and end, and restores the terminal
// on every way out, exactly once.
//
// The terminal contract, every sequence the backend sends:
//   terminfo cup    cursor to row, column (each run of changed cells is placed with it)
//   terminfo clear  at start, after a resize or resume, and under the size notice
//   terminfo civis  cursor hidden while drawing and whenever the model hides it
//   terminfo cnorm  cursor shown where the model shows it, and on the way out
//   terminfo cvvis  the block cursor of insert mode (cnorm the underline), only
//                   on terminals without DECSCUSR that have both
//   terminfo rmam / smam  around the bottom-right cell, only on terminals that
//                   would scroll there (am without xenl)
//   ESC [ 0 ; fg ; bg [; 5] m   SGR: reset, explicit colours 30-37 / 90-97 on
//                   40-47, blink; ESC [ 0 m on the way out
//   ESC [ 4 SP q / ESC [ 2 SP q  DECSCUSR underline / block cursor, and
//   ESC [ 0 SP q    the terminal's own shape on the way out; only on xterm-like
//                   terminals (TERM naming xterm, tmux, screen or vte) or with terminfo Ss
//   BEL (0x07)      one per tone (a Linux virtual console gets KDMKTONE instead)
//   CAN (0x18)      first of what a crash signal sends: ends a sequence it cut short
//   CR LF           only when leaving without a final frame, when suspending,
//                   or after cup to row 25 when a crash signal ends the program
//   glyphs          code page 437 as UTF-8, never a control character
// If terminfo has no entry for TERM, the xterm forms of cup, clear, civis and
// cnorm are used; an entry without cup (TERM=dumb) cannot show the screen at
// all. Terminfo padding ($<5>) is left out, except on a line that is no
// pseudo-terminal and that the entry says needs it (no xon, a rate of at least
// pb). Nothing is ever sent that switches screens or asks the terminal for an answer.
//
// Terminal modes (termios, set with TCSANOW, restored with TCSADRAIN, input
// never flushed): ICANON, ECHO and IEXTEN off; IXON, ICRNL, INLCR, IGNCR and
// ISTRIP off; VMIN 0, VTIME 0 (reads never block; poll waits); ISIG kept, so
// Ctrl-C is SIGINT (the break) and Ctrl-Z SIGTSTP, with NOFLSH so that raising
// them keeps typed-ahead keys; VQUIT disabled, so Ctrl-\ is a key (code 28)
// and cannot kill the program with the terminal left raw.
//
// Signals (the handlers only set flags and write a self-pipe): SIGINT is the
// break request; SIGTSTP restores the terminal and stops; SIGCONT sets the modes
// again and redraws whole; SIGWINCH redraws whole. The signals that ask a
// process to stop (TERM, HUP, QUIT, USR1, USR2, ALRM, VTALRM, PROF, XCPU, PIPE,
// POLL, PWR, STKFLT and the real-time ones) end the program (ProgramEnd, once);
// one that was ignored at start stays ignored. SIGXFSZ is ignored, so a file
// grown past the size limit is an error the program reports. The signals of a
// crash (SEGV, BUS, FPE, ILL, ABRT, TRAP, SYS) are met on a stack of their own
// by a handler that writes the restore bytes made at start and sets the saved
// modes again (write and tcsetattr only), then takes the default action, so
// the status and the core dump are the signal's.
//
// While the terminal is smaller than 80x25, keys that arrive are dropped and
// keys typed before wait: nothing is answered unseen. Ctrl-C still breaks.

#include <deque>
#include <string>

#include "console/platform.h"
#include "console/render.h"
#include "console/screen.h"

namespace vornake {

class Terminal : public KeySource, public ToneSink, public Clock, public Display {
 public:
  /// Standard input and output are terminals, and the terminal can place its
  /// cursor (so not TERM=dumb); check before constructing.
  static bool IsInteractive();

  /// Takes the terminal over: modes, signal handlers, a cleared screen, cursor hidden.
  Terminal();
  /// Restores the terminal if Finish did not (an escaping exception), leaving
  /// the cursor on a fresh line.
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  std::string TakeKey() override;
  /// Blocks in poll until a key is decoded or a break request is pending; brings
  /// the terminal up to date first. Throws ProgramEnd after SIGTERM or SIGHUP (once).
  void AwaitInput() override;
  bool TakeBreakRequest() override;

  /// One BEL (on a Linux virtual console the tone itself), sent at once after
  /// the frame is brought up to date; the duration is the caller's model.
  void StartTone(int hertz, double seconds) override;

  double Now() override;
  /// Sleeps in poll; returns early for a break request. Throws ProgramEnd
  /// after SIGTERM or SIGHUP (once).
  void WaitUntil(double when) override;

  /// Non-urgent frames come at most about 60 times a second. Collects typed
  /// keys without waiting. Throws ProgramEnd after SIGTERM or SIGHUP (once).
  /// `screen` must outlive the waits that follow (they redraw it after a
  /// resize or resume).
  void Present(const Screen& screen, bool urgent) override;

  /// The last frame, with the cursor visible where the model has it, then the
  /// terminal restored. Never throws.
  void Finish(const Screen& screen);

 private:
  void SetModes();
  /// Undoes the takeover in reverse: modes, cursor visibility and shape, SGR, handlers.
  void Restore(bool fresh_line);
  /// Acts on the signal flags: suspend, resume, resize; throws ProgramEnd once
  /// when `may_end` is set and an end is pending.
  void HandleSignals(bool may_end);
  void Suspend();
  void CheckSize();
  /// The last presented screen differs from what was drawn, or a redraw is due.
  bool NeedsDraw() const;
  /// Draws the last presented screen (or the size notice) into the buffer.
  void Draw();
  /// Moves whatever stdin holds into the byte queue, never waiting.
  void ReadInput();
  void DecodeInput();
  /// Milliseconds until a pending partial sequence counts as complete; -1 when none.
  int EscTimeout();
  /// Writes the buffer in one go.
  void Flush();

  TerminalCodes codes_;
  Renderer renderer_;
  std::string out_;
  std::string input_;
  std::deque<std::string> keys_;
  const Screen* screen_ = nullptr;
  const Screen* drawn_screen_ = nullptr;
  uint64_t drawn_changes_ = 0;
  /// A resize or resume happened: draw whole even if the model did not change.
  bool stale_ = false;
  int model_row_ = 0;
  /// When Present last read input and drew; non-urgent calls come back a frame later.
  double last_look_ = -1;
  double last_input_ = 0;
  bool fits_ = true;
  int columns_ = kColumns;
  bool end_thrown_ = false;
  /// Standard input has hung up or failed: no key can ever come.
  bool input_gone_ = false;
  bool output_gone_ = false;
  bool restored_ = false;
  bool virtual_console_ = false;  ///< tones through KDMKTONE instead of BEL
};

}  // namespace vornake
