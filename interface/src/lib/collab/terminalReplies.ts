// Answers a terminal sends by itself to a program's queries. A guest's mirror answers the host's queries too;
// sent on, they would reach the host's shell as stray text after the host's own terminal already answered.

const AUTOMATIC_REPLIES = [
  /^\x1b\[\?[\d;]*c$/, // device attributes
  /^\x1b\[\d+;\d+R$/, // cursor position report
  /^\x1b\]\d+;/, // operating-system command answer (colours and the like)
];

export function isAutomaticTerminalReply(text: string): boolean {
  return AUTOMATIC_REPLIES.some((re) => re.test(text));
}
