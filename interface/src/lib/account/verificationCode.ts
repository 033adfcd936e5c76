// The e-mail verification field keeps digits only, at most six.

export const VERIFICATION_CODE_LENGTH = 6;

export function verificationCodeInput(text: string): string {
  return text.replace(/\D/g, "").slice(0, VERIFICATION_CODE_LENGTH);
}
